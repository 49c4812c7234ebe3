// The record phase: once the clusters are full, small work files that each
// take a free file record and fill it with zeros.
//
// NTFS keeps a small file inside its record in the master file table, names
// and all, and deleting the file frees the record, not a cluster: filling the
// clusters never reaches it. Each new small file takes a free record and
// overwrites what the deleted file left there. Every one of them also needs
// an entry in the target folder's index, which a full volume cannot grow; so
// once small files go in at all, the phase gives back the end of the fill's
// last work file (zeros already on the disk), a step at a time, whenever the
// room runs low or the volume refuses a small file. Once the free records
// are used, the table itself grows into that room: the phase sees a small
// file take a step of the table's clusters, and stops there. On a file
// system that keeps no data in its records the first small file finds no
// cluster for its bytes, and the phase ends there, with no room given; on
// one whose small files take clusters where the volume's figure does not
// show them (ext4's blocks for root, which the Windows build under Wine may
// take but Wine does not count as free), the first step of room tells, and
// the phase ends there with its first file deleted.
#include <algorithm>

#include "console/output.h"
#include "driver/phases.h"
#include "driver/wipe.h"
#include "driver/work_files.h"
#include "text/number.h"

namespace {

// The bytes a file named like a work file holds inside its record without a
// cluster, as measured on ntfs-3g: 640 with 1 KiB records, 3,696 with 4 KiB
// records (one byte more and the write finds no cluster on a full volume).
// The smaller size fits both. Trying the larger one first costs more than it
// gains: on a volume of 1 KiB records, ntfs-3g answers the write that does
// not fit by taking a few free records for the file's attributes, gives them
// back when the write fails, and then passes over them for the rest of the
// phase, so the deleted files they held are never reached.
constexpr int64_t RECORD_FILE_BYTES = 640;
static_assert(RECORD_FILE_BYTES < SMALL_WORK_FILE_LIMIT, "a record file is a small work file");

const ByteText SMALL_FILES_TITLE_END = " files";

// At most one small work file for each KiB of the volume (NTFS has no
// records smaller than 1 KiB, so no volume holds more free ones) and never
// more than this many in a run, for a volume that never refuses them.
constexpr int64_t SMALL_WORK_FILE_CAP = 4000000;
constexpr int64_t VOLUME_BYTES_PER_SMALL_FILE = 1024;

// Room for the target folder's index, given back from the fill's last work
// file a step at a time. On ntfs-3g the index takes a 4 KiB block for about
// every 19 new names (measured), so a step holds the names of about 4,800
// small files, and a folder of 100,000 deleted small files takes some 20
// steps.
constexpr int64_t ROOM_STEP_BYTES = 1048576;

// The room the phase keeps ahead of its files, more than the most one small
// file takes with a step of the table's growth (64 KiB and a file's 12 KiB).
constexpr int64_t ROOM_MARGIN_BYTES = ROOM_STEP_BYTES / 8;
static_assert(ROOM_MARGIN_BYTES > 64 * 1024 + 3 * 4096, "room for any one small file");

// A step of room that let in fewer small files than this took a cluster or
// more for each: files kept outside the records (ext4 lets root write its
// reserved blocks, so the Windows build under Wine keeps small files there),
// or the Windows build's files on ntfs-3g, which take a cluster where one is
// free. Such steps are given a few times only: the folder of 1,000 deleted
// files took 4 of them under Wine.
constexpr int64_t FILES_PER_STEP_IN_RECORDS = 512;
constexpr int CLUSTER_FILE_STEPS = 8;
static_assert(ROOM_STEP_BYTES / FILES_PER_STEP_IN_RECORDS == 2048, "half a cluster of 4 KiB for each file");

// The steps of room given so far, and how many of them let in files that
// took a cluster each.
struct Room {
    int steps;
    int clusterFileSteps;
};

// The free space, read for the phase. Without it the phase cannot see the
// table grow or room run out: it ends, and the run ends as a fill whose
// free-space read failed does, never with a figure of another kind.
int64_t PhaseFreeBytes(RunState& run) {
    int64_t free = DiskFreeBytes(run.target);
    if (free == VOLUME_QUERY_FAILED) run.outcome.freeSpaceUnread = true;
    return free;
}

// Gives a step of room from the fill's last work file, if it has zeros left
// and the steps so far do not rule it out; `keptSinceRoom` is how many small
// files the last step let in, and `freeBefore` becomes the free space after
// the new step. `given` is the bytes the step cut off.
bool GiveRoom(RunState& run, FileNumber lastFile, Room& room, int64_t keptSinceRoom, int64_t& freeBefore,
              int64_t& given) {
    if (room.steps > 0 && keptSinceRoom < FILES_PER_STEP_IN_RECORDS &&
        ++room.clusterFileSteps >= CLUSTER_FILE_STEPS)
        return false;
    given = ShortenFile(lastFile, ROOM_STEP_BYTES);
    if (given == 0) return false;
    room.steps += 1;
    freeBefore = PhaseFreeBytes(run);
    return freeBefore != VOLUME_QUERY_FAILED;
}

bool GiveRoom(RunState& run, FileNumber lastFile, Room& room, int64_t keptSinceRoom, int64_t& freeBefore) {
    int64_t given = 0;
    return GiveRoom(run, lastFile, room, keptSinceRoom, freeBefore, given);
}

// A step of room shows as free space in full on a volume whose figure counts
// every cluster a file takes: the clusters cut off are free, and a small file
// in a record took none. Where the figure rose by less, by as much as a
// small file's bytes or more, the small files so far took clusters the
// figure did not show as free: ext4 lets root write the blocks it keeps back
// (5 % by default), which Wine reports as no free space, so the Windows build
// run as root there would go on, a cluster for each file, until the inodes
// run out. A rise of nothing at all is a cluster larger than the step, and
// tells nothing.
bool ClustersHiddenFromTheFigure(int64_t freeBefore, int64_t freeAfter, int64_t given) {
    int64_t rise = freeAfter - freeBefore;
    return rise > 0 && given - rise >= RECORD_FILE_BYTES;
}

// The table grows: one small file took more of the volume than a cluster of
// its own (the Windows build's files under Wine each take one where clusters
// are free, for their data beside the attributes Wine adds) and two new
// blocks of the folder's index (4 KiB each). Once its free records run low,
// ntfs-3g grows the table by 16 records at a time, 16 KiB of clusters with
// 1 KiB records and 64 KiB with 4 KiB ones. It may grow it once while free
// records are still left (with the Windows build under Wine, 80 of them at
// the table's end, measured), so the phase ends at the second step it sees:
// measured, the table then grew by 12 to 29 records, with every free record
// used.
constexpr int64_t CLUSTER_AND_INDEX_BYTES = 3 * 4096;
constexpr int64_t TABLE_STEP_BYTES = 16 * 1024;
constexpr int TABLE_STEPS_SEEN = 2;
static_assert(CLUSTER_AND_INDEX_BYTES < TABLE_STEP_BYTES, "a step of the table is told from a file and its index");

// True when the small file just made took more of the volume than it can
// without the table growing, or when the volume cannot tell its free space
// (the run then ends as after a failed read in the fill). `freeBefore`
// becomes the figure now.
bool TableGrows(int64_t& freeBefore, RunState& run) {
    int64_t now = PhaseFreeBytes(run);
    bool grows = now == VOLUME_QUERY_FAILED || freeBefore == VOLUME_QUERY_FAILED ||
                 freeBefore - now > CLUSTER_AND_INDEX_BYTES;
    freeBefore = now;
    return grows;
}

// Deletes the small work file of this number at once. Only the run's own
// file, by its identity; should the delete fail, the restore tries again
// with the other files (and names another's file found at the name).
void DeleteSmallFile(RunState& run, int64_t number) {
    OwnFileOutcome deleted = DeleteOwnFile(WorkFileName(run.target, number));
    if (deleted != OWN_FILE_GONE && deleted != OWN_FILE_DELETED) run.workFiles.count = number;
}

// One small work file: created new, given the zero bytes, flushed, closed.
// A file that kept fewer than all of them is deleted at once, so the volume
// holds no small file that did not do its work. A write or a flush the
// device refused (an I/O error, not a full volume) ends the run as a fill's
// refused flush does: the zeros may never have reached the record.
enum class SmallFile { Kept, NotCreated, NameTaken, Refused, DeviceRefused };

SmallFile WriteSmallFile(RunState& run, const ByteText& zeros, int64_t number) {
    ByteText name = WorkFileName(run.target, number);
    FileNumber file = NextFileNumber();
    OpenOutcome opened = OpenForOutput(name, file);
    if (opened == OPEN_NAME_TAKEN) return SmallFile::NameTaken;
    if (opened != OPEN_DONE) return SmallFile::NotCreated;  // the records ran out, say: nothing of ours is there
    bool writeRefused = false;
    uint32_t took = WriteText(file, zeros, &writeRefused);
    // The record must be written before the file is deleted, or the zeros
    // may never reach it.
    bool flushed = FlushFile(file);
    CloseFile(file);
    if (!writeRefused && flushed && static_cast<int64_t>(took) == Length(zeros)) return SmallFile::Kept;
    DeleteSmallFile(run, number);
    if (writeRefused || !flushed) {
        if (run.outcome.unflushedWorkFile == 0) run.outcome.unflushedWorkFile = number;
        return SmallFile::DeviceRefused;
    }
    return SmallFile::Refused;
}

void EndLine(int64_t kept) {
    if (kept > 0) ConsoleWriteLine(" " + FormatNumber(ToExtended(kept), "#,") + " files");
}

// How far the phase has gone.
struct RecordsCursor {
    int64_t kept;
    int64_t keptSinceRoom;  // since the phase began or room was last given
    // Read once the first small file is in: where it finds no room, the
    // phase makes no query of its own.
    int64_t freeBefore;
    int tableSteps;
    Room room;
};

// Before the first small file counts: the free space, and room where it is
// low, whose step must show as free space in full. False when the figure
// could not be read, or when the step showed that the file took a cluster
// the figure does not count.
bool InARecord(RunState& run, FileNumber lastFile, RecordsCursor& cursor) {
    cursor.freeBefore = PhaseFreeBytes(run);
    if (cursor.freeBefore == VOLUME_QUERY_FAILED) return false;
    if (cursor.freeBefore >= ROOM_MARGIN_BYTES) return true;
    int64_t freeBefore = cursor.freeBefore;
    int64_t given = 0;
    if (!GiveRoom(run, lastFile, cursor.room, 0, cursor.freeBefore, given)) return !run.outcome.freeSpaceUnread;
    return !ClustersHiddenFromTheFigure(freeBefore, cursor.freeBefore, given);
}

// Otherwise the first small file is deleted again, and the phase ends with
// no line of its own, as where the first small file finds no room.
bool FirstFileInARecord(RunState& run, FileNumber lastFile, RecordsCursor& cursor, int64_t number) {
    if (InARecord(run, lastFile, cursor)) return true;
    DeleteSmallFile(run, number);
    return false;
}

// A small file kept: its dot, its title and the poll. False, with
// `interruption` set where that is why, when the phase ends after it.
bool CountKeptFile(RunState& run, FileNumber lastFile, RecordsCursor& cursor, int64_t number,
                   Interruption& interruption) {
    bool first = cursor.kept == 0;
    if (first) {
        if (!FirstFileInARecord(run, lastFile, cursor, number)) return false;
        run.workFiles.smallFrom = number;
        ConsoleWrite("Writing small work files ");
    }
    run.workFiles.count = number;
    cursor.kept += 1;
    cursor.keptSinceRoom += 1;
    if ((cursor.kept - 1) % SMALL_FILES_PER_DOT == 0) ConsoleWrite(".");
    ShowTitle(FormatNumber(ToExtended(cursor.kept), "#,") + SMALL_FILES_TITLE_END);
    interruption = PollInterruption();
    if (interruption != Interruption::None) return false;
    if (first) {
        // The room its figure called for is given: it lets in what follows.
        if (cursor.room.steps > 0) cursor.keptSinceRoom = 0;
    } else if (TableGrows(cursor.freeBefore, run) && ++cursor.tableSteps == TABLE_STEPS_SEEN) {
        return false;
    }
    if (run.outcome.freeSpaceUnread) return false;
    // Room before the volume refuses a file: a refused file leaves
    // behind the records ntfs-3g took for it, where later files do not
    // look again.
    if (cursor.freeBefore < ROOM_MARGIN_BYTES &&
        GiveRoom(run, lastFile, cursor.room, cursor.keptSinceRoom, cursor.freeBefore))
        cursor.keptSinceRoom = 0;
    return true;
}

}  // namespace

Interruption FillFreeRecords(RunState& run, FileNumber lastFile) {
    // After a fill that ended for any reason but a full volume there is
    // either no name left or no reason to go on.
    if (!FreeSpaceWiped(run.outcome) || run.workFiles.count > WORK_FILE_NUMBER_LIMIT) return Interruption::None;

    ByteText zeros = RepeatByte(static_cast<uint32_t>(RECORD_FILE_BYTES), 0);
    // Without them an empty file would pass for one that kept its bytes.
    if (Length(zeros) != RECORD_FILE_BYTES) return Interruption::None;
    int64_t bound = std::min(SMALL_WORK_FILE_CAP, run.volume.totalBytes / VOLUME_BYTES_PER_SMALL_FILE);
    RecordsCursor cursor = {};
    cursor.freeBefore = VOLUME_QUERY_FAILED;
    Interruption interruption = Interruption::None;
    while (cursor.kept < bound && run.workFiles.count <= WORK_FILE_NUMBER_LIMIT && !run.outcome.freeSpaceUnread) {
        int64_t number = run.workFiles.count + 1;
        SmallFile outcome = WriteSmallFile(run, zeros, number);
        if (outcome == SmallFile::NameTaken) {
            // As in the fill: another program may be waiting for the wipe
            // there, and the run ends with its own files.
            EndLine(cursor.kept);
            run.outcome.takenFile = WorkFileName(run.target, number);
            return Interruption::None;
        }
        if (outcome == SmallFile::Kept) {
            if (!CountKeptFile(run, lastFile, cursor, number, interruption)) break;
            continue;
        }
        if (outcome == SmallFile::DeviceRefused) break;
        // Room lets more in only where small files went in without it (a
        // file system that keeps no data in its records takes none) or with
        // the room given last.
        if (cursor.keptSinceRoom == 0 ||
            !GiveRoom(run, lastFile, cursor.room, cursor.keptSinceRoom, cursor.freeBefore))
            break;
        cursor.keptSinceRoom = 0;
    }
    if (interruption != Interruption::None) return interruption;
    EndLine(cursor.kept);
    return Interruption::None;
}
