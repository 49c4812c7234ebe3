// The main routine: target resolution, the fill and the restore, in strict
// sequence, and the exit code.
#include "driver/wipe.h"

#include "driver/phases.h"
#include "files/files.h"

int32_t WipeMain() {
    ErrorSlot errorSlot = {};  // recorded into, never read: no failure changes the run
    RunState run = {};

    if (ResolveTarget(run, errorSlot) && MeasureVolume(run, errorSlot)) {
        Interruption interruption = FillFreeSpace(run, errorSlot);
        RestoreFreeSpace(run, errorSlot, interruption);
        // A stopped run was asked for an end, not for more work.
        if (interruption == Interruption::None) TrimAfterWipe(run, errorSlot);
        ReportFailures(run, errorSlot);
    }
    ReleaseFolder();
    return ExitCode(run.outcome);
}
