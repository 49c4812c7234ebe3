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
// cluster for its bytes, and the phase ends there, with no room given.
#include <algorithm>

#include "console/output.h"
#include "driver/run_state.h"
#include "driver/wipe.h"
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

// Gives a step of room from the fill's last work file, if it has zeros left
// and the steps so far do not rule it out; `keptSinceRoom` is how many small
// files the last step let in, and `freeBefore` becomes the free space after
// the new step.
bool GiveRoom(RunState& run, Room& room, int64_t keptSinceRoom, int64_t& freeBefore) {
    if (room.steps > 0 && keptSinceRoom < FILES_PER_STEP_IN_RECORDS &&
        ++room.clusterFileSteps >= CLUSTER_FILE_STEPS)
        return false;
    if (ShortenFile(run.heldFile, ROOM_STEP_BYTES) == 0) return false;
    room.steps += 1;
    freeBefore = DiskFreeBytes(run.targetFolder);
    return true;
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
// without the table growing, or when the volume cannot tell its free space,
// so that the phase cannot see the table grow. `freeBefore` becomes the
// figure now.
bool TableGrows(int64_t& freeBefore, const RunState& run) {
    int64_t now = DiskFreeBytes(run.targetFolder);
    bool grows = now == VOLUME_QUERY_FAILED || freeBefore == VOLUME_QUERY_FAILED ||
                 freeBefore - now > CLUSTER_AND_INDEX_BYTES;
    freeBefore = now;
    return grows;
}

// One small work file: created new, given the zero bytes, flushed, closed.
// A file that kept fewer than all of them is deleted at once, so the volume
// holds no small file that did not do its work.
enum class SmallFile { Kept, NotCreated, NameTaken, Refused };

SmallFile WriteSmallFile(RunState& run, const ByteText& zeros, int64_t number) {
    Utf16Text name = ToUtf16(WorkFileName(run, number));
    run.fileNumber = NextFileNumber();
    OpenOutcome opened = OpenForOutput(name, run.fileNumber);
    if (opened == OPEN_NAME_TAKEN) return SmallFile::NameTaken;
    if (opened != OPEN_DONE) return SmallFile::NotCreated;  // the records ran out, say: nothing of ours is there
    uint32_t took = WriteText(run.fileNumber, zeros);
    // The record must be written before the file is deleted, or the zeros
    // may never reach it.
    FlushFile(run.fileNumber);
    CloseFile(run.fileNumber);
    if (static_cast<int64_t>(took) == Length(zeros)) {
        run.bytesStored += took;
        return SmallFile::Kept;
    }
    // Only the run's own file, by its identity. Should the delete fail, the
    // restore tries again with the other files (and names another's file
    // found at the name).
    OwnFileOutcome deleted = DeleteOwnFile(name);
    if (deleted != OWN_FILE_GONE && deleted != OWN_FILE_DELETED) run.workFileCount = number;
    return SmallFile::Refused;
}

void EndLine(int64_t kept) {
    if (kept > 0) ConsoleWriteLine(" " + FormatNumber(ToExtended(kept), "#,") + " files");
}

// The phase, with the fill's last work file still open.
Interruption WriteRecordFiles(RunState& run) {
    // After a fill that ended for any reason but a full volume there is
    // either no name left or no reason to go on.
    if (run.exitCode != EXIT_DONE || run.freeSpaceUnread || FillRefusedData(run) ||
        run.workFileCount > WORK_FILE_NUMBER_LIMIT)
        return Interruption::None;

    ByteText zeros = RepeatByte(static_cast<uint32_t>(RECORD_FILE_BYTES), 0);
    // Without them an empty file would pass for one that kept its bytes.
    if (Length(zeros) != RECORD_FILE_BYTES) return Interruption::None;
    int64_t bound = std::min(SMALL_WORK_FILE_CAP, run.totalBytes / VOLUME_BYTES_PER_SMALL_FILE);
    // Read once the first small file is in: where it finds no room, the
    // phase makes no query of its own.
    int64_t freeBefore = VOLUME_QUERY_FAILED;
    int64_t kept = 0;
    // Since the phase began or room was last given.
    int64_t keptSinceRoom = 0;
    int tableSteps = 0;
    Room room = {};
    while (kept < bound && run.workFileCount <= WORK_FILE_NUMBER_LIMIT) {
        int64_t number = run.workFileCount + 1;
        SmallFile outcome = WriteSmallFile(run, zeros, number);
        if (outcome == SmallFile::NameTaken) {
            // As in the fill: another program may be waiting for the wipe
            // there, and the run ends with its own files.
            EndLine(kept);
            run.takenFile = WorkFileName(run, number);
            run.exitCode = EXIT_WORK_FILES_PRESENT;
            return Interruption::None;
        }
        if (outcome != SmallFile::Kept) {
            // Room lets more in only where small files went in without it
            // (a file system that keeps no data in its records takes none)
            // or with the room given last.
            if (keptSinceRoom == 0 || !GiveRoom(run, room, keptSinceRoom, freeBefore)) break;
            keptSinceRoom = 0;
            continue;
        }
        if (kept == 0) {
            run.smallFilesFrom = number;
            ConsoleWrite("Writing small work files ");
        }
        run.workFileCount = number;
        kept += 1;
        keptSinceRoom += 1;
        if ((kept - 1) % SMALL_FILES_PER_DOT == 0) ConsoleWrite(".");
        SetConsoleTitleText(ToUtf16("Nullmark " + FormatNumber(ToExtended(kept), "#,") +
                                    SMALL_FILES_TITLE_END));
        Interruption interruption = PollInterruption();
        if (interruption != Interruption::None) return interruption;
        if (kept == 1) {
            freeBefore = DiskFreeBytes(run.targetFolder);
        } else if (TableGrows(freeBefore, run) && ++tableSteps == TABLE_STEPS_SEEN) {
            break;
        }
        // Room before the volume refuses a file: a refused file leaves
        // behind the records ntfs-3g took for it, where later files do not
        // look again.
        if (freeBefore < ROOM_MARGIN_BYTES && GiveRoom(run, room, keptSinceRoom, freeBefore)) keptSinceRoom = 0;
    }
    EndLine(kept);
    return Interruption::None;
}

}  // namespace

Interruption FillFreeRecords(RunState& run) {
    Interruption interruption = WriteRecordFiles(run);
    // Before the restore, which deletes it with the others.
    CloseHeldFile(run);
    return interruption;
}
