// The state one run of the wipe shares between its phases.
#pragma once

#include <cstdint>
#include <vector>

#include "console/guard.h"
#include "driver/interruption.h"
#include "files/files.h"
#include "text/text.h"

constexpr int32_t VERSION_NUMBER = 20160712;
constexpr int ACCEPT_FIRST_CODE = 64;
constexpr int ACCEPT_LAST_CODE = 96;

constexpr int64_t MAX_WORK_FILE_BYTES = 2147483647;  // 2^31 - 1: no work file is larger
constexpr int64_t SMALL_WORK_FILE_LIMIT = 4096;
constexpr int64_t WORK_FILE_SLICES = 40;
constexpr int PROGRESS_PASSES = 10;
constexpr int WRITES_PER_PASS = 4;
constexpr int64_t WORK_FILE_NUMBER_LIMIT = 9999999;
constexpr int ESCAPE_CODE = 27;
constexpr DWORD RESTORE_PAUSE_MS = 1000;
// Small work files of the record phase: at most one for each KiB of the
// volume (NTFS has no records smaller than 1 KiB, so no volume holds more
// free ones) and never more than this many in a run, for a volume that never
// refuses them; one dot for each thousand, on the phase's line and in the
// restore.
constexpr int64_t SMALL_WORK_FILE_CAP = 4000000;
constexpr int64_t VOLUME_BYTES_PER_SMALL_FILE = 1024;
constexpr int64_t SMALL_FILES_PER_DOT = 1000;
static_assert(PROGRESS_PASSES * WRITES_PER_PASS == WORK_FILE_SLICES, "one write per slice");
static_assert(MAX_WORK_FILE_BYTES / WORK_FILE_SLICES == 53687091, "the largest write");

constexpr int32_t EXIT_DONE = 0;
constexpr int32_t EXIT_FOLDER_NOT_FOUND = 1;
constexpr int32_t EXIT_WORK_FILES_PRESENT = 2;
// The wipe did not happen: no work file took a byte, the device did not
// take the zeros, the volume could not be measured or did not commit.
constexpr int32_t EXIT_NOT_WIPED = 3;
// Work files stay on the volume, which stays full: this outweighs every
// other ending.
constexpr int32_t EXIT_DELETE_FAILED = 4;
constexpr int32_t EXIT_ZEROS_TAKE_NO_SPACE = 5;  // the volume compresses or deduplicates

// What became of the commit after the restore. Only Failed is news: where the
// system offers no commit, nothing was lost by its absence.
enum class CommitResult { NotTried, Done, NotOffered, Failed };

struct RunState {
    ByteText driveLetter;
    ByteText targetFolder;  // always ends with a backslash
    int32_t exitCode;
    int64_t chunkLimit;
    int64_t totalBytes;
    int64_t freeBytes;
    int64_t initialFreeBytes;
    int64_t workFileCount;
    FileNumber fileNumber;
    // Bytes that reached any work file. A run that tried work files and
    // stored nothing in any of them wiped nothing, and must not say it did.
    int64_t bytesStored;
    // The fill's last work-file number, whether or not that file could be
    // made; workFileCount counts only the run's own.
    int64_t workFilesTried;
    // A free-space query failed after the fill began: a figure the run
    // could not print, and a fill that may have ended early.
    bool freeSpaceUnread;
    // Numbers of the work files still there after the restore deleted
    // them, in the order the restore met them (highest first).
    std::vector<int64_t> undeletedWorkFiles;
    // Numbers of the work files whose name held another's entry at the
    // restore, left where it was; the same order.
    std::vector<int64_t> replacedWorkFiles;
    // A work file's name that another program took during the fill; empty
    // when none was.
    ByteText takenFile;
    // The number of the first small work file of the record phase; 0 when
    // the phase kept none.
    int64_t smallFilesFrom;
    // The fill ended at a work file that could not be made while the volume
    // had room for it.
    bool workFileRefused;
    // The fill's last work file, still open for the record phase, which may
    // give back the end of it; 0 when none is open.
    FileNumber heldFile;
    // The number of the work file whose flush failed: its zeros may never
    // have reached the device. 0 when every flush went through.
    int64_t unflushedWorkFile;
    CommitResult commit;
};

// The fill gave not one byte to any work file it tried, or ended at a work
// file it could not make: the volume refuses data, and is not full.
inline bool FillRefusedData(const RunState& run) {
    return (run.workFilesTried > 0 && run.bytesStored == 0) || run.workFileRefused;
}

// Closes the work file the fill left open for the record phase, if any.
inline void CloseHeldFile(RunState& run) {
    CloseFile(run.heldFile);
    run.heldFile = 0;
}

// The fill ran to a full volume and every zero reached the device: only then
// is the free space wiped, and only then may a trim follow.
inline bool FillWipedFreeSpace(const RunState& run) {
    return run.exitCode == EXIT_DONE && !FillRefusedData(run) && !run.freeSpaceUnread && run.unflushedWorkFile == 0;
}

// The open work file's flush failed: the run ends without wiping, and says so.
inline void NoteUnflushedFile(RunState& run) {
    if (run.unflushedWorkFile == 0) run.unflushedWorkFile = run.workFileCount;
    if (run.exitCode == EXIT_DONE) run.exitCode = EXIT_NOT_WIPED;
}

// The first phase of the run: the argument, the target and the checks. False when
// the run ends here, with run.exitCode set.
bool ResolveTarget(RunState& run);
// The volume's size and free space before the fill. False, with the reason
// printed and run.exitCode set, when the system cannot tell them.
bool MeasureVolume(RunState& run);
// The line of the free space the volume reports, after each work file and
// once more at the end.
void WriteFreeSpaceLine(int64_t freeBytes);
// The line that says which figure of the volume could not be read.
void WriteQueryFailure(const RunState& run, const ByteText& figure);
// Fills the free space; tells what stopped it early, if anything did.
Interruption FillFreeSpace(RunState& run);
// Small work files in the free file records of a full volume; tells what
// stopped them early, if anything did.
Interruption FillFreeRecords(RunState& run);
void RestoreFreeSpace(RunState& run, Interruption interruption);
// The lines of what went wrong, after every other line, and the exit code
// they call for.
void ReportFailures(RunState& run);
// Has the target's file system count the deleted work files' space as free.
CommitResult CommitFreedSpace(const RunState& run);
// Trims the target's free space where the system lets us, with a line for it.
void TrimAfterWipe(const RunState& run);

ByteText WorkFileName(const RunState& run, int64_t number);
