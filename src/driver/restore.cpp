// The abort path and the restore phase: every work file of this run deleted
// from the highest number down, then the free space reported once more.
#include <algorithm>
#include <vector>

#include "console/output.h"
#include "driver/phases.h"
#include "driver/wipe.h"
#include "driver/work_files.h"
#include "platform/folder.h"
#include "platform/speech.h"
#include "text/number.h"

namespace {

const ByteText ESCAPE_LINE = "User pressed Escape key! Aborting, please be patient while free space is restored.";
const ByteText STOP_LINE = "Stop requested! Aborting, please be patient while free space is restored.";
constexpr uint32_t RESTORE_PAUSE_MS = 1000;

void ShowCountInTitle(int64_t number) { ShowTitle(FormatNumber(ToExtended(number), "#,")); }

// Deletes the work files from the highest number down, with a dot for each
// of the fill's and one for each thousand small ones, which can run into the
// tens of thousands. Returns the files whose delete found no room on the
// full volume, highest first.
std::vector<int64_t> DeleteWorkFiles(RunState& run) {
    int64_t smallFilesFound = 0;
    std::vector<int64_t> waitingForRoom;
    WorkFiles& files = run.workFiles;
    while (files.count > 0) {
        ShowCountInTitle(files.count);
        // Only the run's own file is deleted, by its identity; another's
        // entry at the name is left and named at the end, and a file the
        // system cannot account for counts as still there.
        OwnFileOutcome outcome = DeleteOwnFile(WorkFileName(run.target, files.count));
        if (outcome == OWN_FILE_DELETED || outcome == OWN_FILE_LEFT || outcome == OWN_FILE_NO_ROOM) {
            bool small = files.smallFrom > 0 && files.count >= files.smallFrom;
            if (!small || smallFilesFound++ % SMALL_FILES_PER_DOT == 0) ConsoleWrite(".");
        }
        if (outcome == OWN_FILE_LEFT) run.outcome.undeletedWorkFiles.push_back(files.count);
        if (outcome == OWN_FILE_NOT_OURS) run.outcome.replacedWorkFiles.push_back(files.count);
        if (outcome == OWN_FILE_NO_ROOM) waitingForRoom.push_back(files.count);
        files.count -= 1;
    }
    return waitingForRoom;
}

// The files that found no room, tried once more now that the others have
// freed their space.
void DeleteWaitingFiles(RunState& run, const std::vector<int64_t>& waitingForRoom) {
    for (int64_t number : waitingForRoom) {
        ShowCountInTitle(number);
        OwnFileOutcome outcome = DeleteOwnFile(WorkFileName(run.target, number));
        if (outcome == OWN_FILE_LEFT || outcome == OWN_FILE_NO_ROOM) run.outcome.undeletedWorkFiles.push_back(number);
        if (outcome == OWN_FILE_NOT_OURS) run.outcome.replacedWorkFiles.push_back(number);
    }
    // Highest first, as the first pass met them.
    std::sort(run.outcome.undeletedWorkFiles.rbegin(), run.outcome.undeletedWorkFiles.rend());
    std::sort(run.outcome.replacedWorkFiles.rbegin(), run.outcome.replacedWorkFiles.rend());
}

// Lets the file system settle its accounting of the freed clusters before
// it is asked for the figure. A commit that succeeded where it is known to
// settle the figure (syncfs on Linux) is enough; where none was made, or
// where it is not known to (the Windows build's volume flush), a pause
// follows.
void SettleAndMeasure(RunState& run) {
    run.outcome.commit = CommitFreedSpace(run);
    bool settled = run.outcome.commit == CommitResult::Done && SystemSpeech().commitSettlesFreeSpace;
    if (!settled) SleepMilliseconds(RESTORE_PAUSE_MS);
    run.volume.freeBytes = DiskFreeBytes(run.target);
    if (run.volume.freeBytes == VOLUME_QUERY_FAILED) {
        run.outcome.freeSpaceUnread = true;
    } else {
        WriteFreeSpaceLine(run.volume.freeBytes);
    }
}

// What the deletes left behind, once the commit has removed what it could.
void NoteLeftBehind(RunState& run) {
    for (const LeftBehindEntry& entry : LeftBehindEntries(run.target.held))
        run.outcome.leftBehind.push_back(LeftEntry{entry.path, entry.formerName, entry.another});
}

}  // namespace

void RestoreFreeSpace(RunState& run, Interruption interruption) {
    if (interruption != Interruption::None) {
        ConsoleWriteLine("");  // ends the progress line that was cut short
        ConsoleWriteLine(interruption == Interruption::EscapeKey ? ESCAPE_LINE : STOP_LINE);
    }
    ShowTitle("");
    ConsoleWrite("Restoring free space ");
    DeleteWaitingFiles(run, DeleteWorkFiles(run));
    ShowTitle("");
    ConsoleWriteLine("");
    SettleAndMeasure(run);
    NoteLeftBehind(run);
}
