// The abort path and the restore phase: every work file of this run deleted
// from the highest number down, then the free space reported once more.
#include <algorithm>
#include <vector>

#include "console/output.h"
#include "driver/run_state.h"
#include "driver/wipe.h"
#include "text/number.h"

namespace {

const ByteText ESCAPE_LINE = "User pressed Escape key! Aborting, please be patient while free space is restored.";
const ByteText STOP_LINE = "Stop requested! Aborting, please be patient while free space is restored.";

}  // namespace

void RestoreFreeSpace(RunState& run, Interruption interruption) {
    if (interruption != Interruption::None) {
        // What the file took before the stop is wiped too, if the device
        // takes it.
        bool flushed = FlushFile(run.fileNumber);
        CloseFile(run.fileNumber);
        if (!flushed) NoteUnflushedFile(run);
        ConsoleWriteLine("");  // ends the progress line that was cut short
        ConsoleWriteLine(interruption == Interruption::EscapeKey ? ESCAPE_LINE : STOP_LINE);
    }

    SetConsoleTitleText(ToUtf16("Nullmark "));
    ConsoleWrite("Restoring free space ");
    int64_t smallFilesFound = 0;
    // Files whose delete found no room on the full volume, highest first:
    // tried once more when the others have freed their space.
    std::vector<int64_t> waitingForRoom;
    while (run.workFileCount > 0) {
        SetConsoleTitleText(ToUtf16("Nullmark " + FormatNumber(ToExtended(run.workFileCount), "#,")));
        // Only the run's own file is deleted, by its identity; another's
        // entry at the name is left and named at the end, and a file the
        // system cannot account for counts as still there.
        OwnFileOutcome outcome = DeleteOwnFile(ToUtf16(WorkFileName(run, run.workFileCount)));
        if (outcome == OWN_FILE_DELETED || outcome == OWN_FILE_LEFT || outcome == OWN_FILE_NO_ROOM) {
            // A dot for each work file of the fill, one for each thousand of
            // the small ones, which can run into the tens of thousands.
            bool small = run.smallFilesFrom > 0 && run.workFileCount >= run.smallFilesFrom;
            if (!small || smallFilesFound++ % SMALL_FILES_PER_DOT == 0) ConsoleWrite(".");
        }
        if (outcome == OWN_FILE_LEFT) run.undeletedWorkFiles.push_back(run.workFileCount);
        if (outcome == OWN_FILE_NOT_OURS) run.replacedWorkFiles.push_back(run.workFileCount);
        if (outcome == OWN_FILE_NO_ROOM) waitingForRoom.push_back(run.workFileCount);
        run.workFileCount -= 1;
    }
    for (int64_t number : waitingForRoom) {
        SetConsoleTitleText(ToUtf16("Nullmark " + FormatNumber(ToExtended(number), "#,")));
        OwnFileOutcome outcome = DeleteOwnFile(ToUtf16(WorkFileName(run, number)));
        if (outcome == OWN_FILE_LEFT || outcome == OWN_FILE_NO_ROOM) run.undeletedWorkFiles.push_back(number);
        if (outcome == OWN_FILE_NOT_OURS) run.replacedWorkFiles.push_back(number);
    }
    // Highest first, as the first pass met them.
    std::sort(run.undeletedWorkFiles.rbegin(), run.undeletedWorkFiles.rend());
    std::sort(run.replacedWorkFiles.rbegin(), run.replacedWorkFiles.rend());
    SetConsoleTitleText(ToUtf16("Nullmark "));
    ConsoleWriteLine("");

    // Let the file system settle its accounting of the freed clusters before
    // it is asked for the figure. A commit that succeeded where it is known to
    // settle the figure (syncfs on Linux) is enough; where none was made, or
    // where it is not known to (the Windows build's volume flush), a pause
    // follows.
    run.commit = CommitFreedSpace(run);
    if (run.commit != CommitResult::Done || !CommitSettlesFreeSpace()) SleepMilliseconds(RESTORE_PAUSE_MS);
    run.freeBytes = DiskFreeBytes(run.targetFolder);
    if (run.freeBytes == VOLUME_QUERY_FAILED) {
        run.freeSpaceUnread = true;
    } else {
        WriteFreeSpaceLine(run.freeBytes);
    }
}
