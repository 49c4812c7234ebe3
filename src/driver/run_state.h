// The state one run of the wipe shares between its phases: a few records,
// each written by the phases that find it out and read by the ones after.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/folder.h"
#include "text/text.h"

// Where the work files go, set by the target's resolution.
struct Target {
    ByteText driveLetter;
    ByteText folder;  // always ends with a backslash
    Folder held;      // the folder, held open from the checks to the end of the run
};

// The volume's figures, as last reported.
struct VolumeFigures {
    int64_t totalBytes;
    int64_t freeBytes;
    int64_t initialFreeBytes;  // before the fill: the title's share is of this
};

// The run's own work files: numbers 1 to `count`, the fill's first and then,
// from `smallFrom` on, the record phase's small ones. The fill and the record
// phase count up as they make them; the restore counts down as it deletes.
struct WorkFiles {
    int64_t count;
    int64_t smallFrom;  // 0 when the record phase kept none
};

// Why the run ended before the fill, if it did. HelpShown answers a request
// for help; ArgumentUnusable is the help text for an argument that names no
// target.
enum class Refusal { None, HelpShown, ArgumentUnusable, FolderNotFound, WorkFilesFound, VolumeNotMeasured };

// What became of the commit after the restore. Only Failed is news: where the
// system offers no commit, nothing was lost by its absence.
enum class CommitResult { NotTried, Done, NotOffered, Failed };

// An entry the deletes left in the target folder where the system deletes
// by name only (the POSIX layer checks each file in a folder of its own
// there before its delete): that folder, or an entry in it that could not
// go back to its name.
struct LeftEntry {
    ByteText path;        // below the target folder
    ByteText formerName;  // the entry's name in the target folder; empty for the folder itself
    bool another;         // not the run's own file: another's, found at a work file's name
};

// What happened: each phase notes what it found, the end of the run reports
// it, and the exit code is chosen from it alone.
struct Outcome {
    Refusal refusal;
    // The fill was stopped before the volume was full, by the user or at the
    // system's request.
    bool stopped;
    // A work file's name that another program took during the fill or the
    // record phase; empty when none was.
    ByteText takenFile;
    // The fill gave not one byte to any work file it tried, or ended at a
    // work file it could not make while the volume had room: the volume
    // refuses data, and is not full.
    bool refusedData;
    // The volume's free space does not fall as work files are written.
    bool zerosTakeNoSpace;
    // The number of the work file whose flush failed: its zeros may never
    // have reached the device. 0 when every flush went through.
    int64_t unflushedWorkFile;
    // A free-space query failed after the fill began: a figure the run
    // could not print, and a fill that may have ended early.
    bool freeSpaceUnread;
    CommitResult commit;
    // Numbers of the work files still there after the restore deleted
    // them, highest first.
    std::vector<int64_t> undeletedWorkFiles;
    // Numbers of the work files whose name held another's entry at the
    // restore, left where it was; the same order.
    std::vector<int64_t> replacedWorkFiles;
    // In the order they stayed; none on Windows.
    std::vector<LeftEntry> leftBehind;
    // Names the folder-entry phase made and could not delete, in its order.
    std::vector<ByteText> undeletedEntries;
};

struct RunState {
    Target target;
    VolumeFigures volume;
    WorkFiles workFiles;
    Outcome outcome;
};

// Nothing so far says that the free space is not wiped: the fill ran to a
// full volume, every zero reached the device, and no name was taken. Only
// then does the record phase follow the fill, and a trim the restore.
inline bool FreeSpaceWiped(const Outcome& outcome) {
    return outcome.takenFile.empty() && !outcome.zerosTakeNoSpace && !outcome.refusedData &&
           outcome.unflushedWorkFile == 0 && !outcome.freeSpaceUnread;
}

// The open work file's flush failed: the run ends without wiping, and says so.
inline void NoteUnflushedFile(RunState& run) {
    if (run.outcome.unflushedWorkFile == 0) run.outcome.unflushedWorkFile = run.workFiles.count;
}
