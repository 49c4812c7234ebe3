// The main routine: target resolution, the fill and the restore, in strict
// sequence, and the exit code.
#include "driver/wipe.h"

#include "driver/phases.h"
#include "platform/folder.h"

int32_t WipeMain() {
    RunState run = {};

    if (ResolveTarget(run) && MeasureVolume(run)) {
        Interruption interruption = FillFreeSpace(run);
        if (interruption == Interruption::None) interruption = OverwriteDeletedEntries(run);
        run.outcome.stopped = interruption != Interruption::None;
        RestoreFreeSpace(run, interruption);
        // A stopped run was asked for an end, not for more work.
        if (interruption == Interruption::None) TrimAfterWipe(run);
        ReportFailures(run);
    }
    ReleaseTargetFolder(run.target.held);
    return ExitCode(run.outcome);
}
