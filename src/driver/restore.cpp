// The abort path and the restore phase: every work file of this run deleted
// from the highest number down, then the free space reported once more.
#include "console/output.h"
#include "driver/run_state.h"
#include "driver/wipe.h"
#include "text/number.h"

namespace {

const ByteText ESCAPE_LINE = "User pressed Escape key! Aborting, please be patient while free space is restored.";
const ByteText STOP_LINE = "Stop requested! Aborting, please be patient while free space is restored.";

}  // namespace

void RestoreFreeSpace(RunState& run, ErrorSlot& slot, Interruption interruption) {
    if (interruption != Interruption::None) {
        FlushFile(slot, run.fileNumber);  // what the file took before the stop is wiped too
        CloseFile(slot, run.fileNumber);
        ConsoleWriteLine(slot, "");  // ends the progress line that was cut short
        ConsoleWriteLine(slot, interruption == Interruption::EscapeKey ? ESCAPE_LINE : STOP_LINE);
    }

    SetConsoleTitleText(ToUtf16("Nullmark "));
    ConsoleWrite(slot, "Restoring free space ");
    int64_t smallFilesFound = 0;
    while (run.workFileCount > 0) {
        SetConsoleTitleText(ToUtf16("Nullmark " + FormatNumber(ToExtended(run.workFileCount), "#,")));
        Utf16Text name = ToUtf16(WorkFileName(run, run.workFileCount));
        if (FileExists(name) != FALSE_VALUE) {
            // A dot for each work file of the fill, one for each thousand of
            // the small ones, which can run into the tens of thousands.
            bool small = run.smallFilesFrom > 0 && run.workFileCount >= run.smallFilesFrom;
            if (!small || smallFilesFound++ % SMALL_FILES_PER_DOT == 0) ConsoleWrite(slot, ".");
            DeleteFiles(slot, name);
            // Asked again rather than taken on trust: a file the system kept
            // (read-only, immutable, locked by a scanner, marked hidden) keeps
            // up to 2 GB of the volume full, and the user must hear of it.
            if (FileExists(name) != FALSE_VALUE) run.undeletedWorkFiles.push_back(run.workFileCount);
        }
        run.workFileCount -= 1;
    }
    SetConsoleTitleText(ToUtf16("Nullmark "));
    ConsoleWriteLine(slot, "");

    // Let the file system settle its accounting of the freed clusters before
    // it is asked for the figure: a commit where it waits for one, then a
    // pause.
    CommitFreedSpace(run);
    SleepMilliseconds(RESTORE_PAUSE_MS);
    run.freeBytes = DiskFreeBytes(run.targetFolder);
    if (run.freeBytes == VOLUME_QUERY_FAILED) {
        run.freeSpaceUnread = true;
    } else {
        WriteFreeSpaceLine(slot, run.freeBytes);
    }
}
