// The trim after the wipe: the free space handed back to the device, which
// reaches what no work file can (the blocks the file system keeps back, the
// cells an SSD or a thin disk has remapped). One line says how much, after
// the last free-space line; where the system refuses or cannot trim, the run
// ends as it would without it, and says nothing.
#include "console/output.h"
#include "driver/phases.h"
#include "platform/volume.h"
#include "text/number.h"

void TrimAfterWipe(const RunState& run) {
    // Only after a whole wipe: a trim after a fill that wrote nothing, or
    // whose zeros or deletes the device did not take, would print a line of
    // success after a run that failed.
    if (!FreeSpaceWiped(run.outcome) || run.outcome.commit == CommitResult::Failed) return;
    Trimmed trimmed = TrimFreeSpace(run.target.held);
    if (trimmed.fault != Fault::None) return;
    ConsoleWriteLine(" Trimmed " + FormatNumber(ToExtended(static_cast<int64_t>(trimmed.trimmedBytes)), "#,") +
                     " bytes");
}
