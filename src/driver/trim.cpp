// The trim after the wipe: the free space handed back to the device, which
// reaches what no work file can (the blocks the file system keeps back, the
// cells an SSD or a thin disk has remapped). One line says how much, after
// the last free-space line. Where the system refuses or cannot trim, the run
// ends as it would without it; where the file system keeps free space back
// from every writer (ext4's reserved clusters, XFS's reserve pool), a line
// says how much of it the wipe did not reach, since nothing but a trim does.
#include "console/output.h"
#include "driver/phases.h"
#include "platform/volume.h"
#include "text/number.h"

namespace {

// Read with the final free space, so that no query is added for it.
void WriteKeptBackLine(const RunState& run) {
    if (run.volume.keptBackBytes <= 0) return;
    ConsoleWriteLine(" Not reached " + FormatNumber(ToExtended(run.volume.keptBackBytes), "#,") +
                     " bytes the file system keeps back; only a trim reaches them");
}

}  // namespace

void TrimAfterWipe(const RunState& run) {
    // Only after a whole wipe: a trim after a fill that wrote nothing, or
    // whose zeros or deletes the device did not take, would print a line of
    // success after a run that failed.
    if (!FreeSpaceWiped(run.outcome) || run.outcome.commit == CommitResult::Failed) return;
    Trimmed trimmed = TrimFreeSpace(run.target.held);
    if (trimmed.fault != Fault::None) {
        WriteKeptBackLine(run);
        return;
    }
    ConsoleWriteLine(" Trimmed " + FormatNumber(ToExtended(static_cast<int64_t>(trimmed.trimmedBytes)), "#,") +
                     " bytes");
}
