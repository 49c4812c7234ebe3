// The fill phase: numbered work files of zero bytes until the volume reports
// no free space, with a progress line per file and the share of the free
// space still left in the title; then, on a full volume, the record phase.
#include <algorithm>

#include "console/output.h"
#include "driver/phases.h"
#include "driver/space_check.h"
#include "driver/wipe.h"
#include "driver/work_files.h"
#include "text/number.h"

namespace {

constexpr int64_t PERCENT = 100;
// A work file of the full size is written in slices, a dot for each pass.
constexpr int64_t WORK_FILE_SLICES = 40;
constexpr int PROGRESS_PASSES = 10;
constexpr int WRITES_PER_PASS = 4;
static_assert(PROGRESS_PASSES * WRITES_PER_PASS == WORK_FILE_SLICES, "one write per slice");
static_assert(MAX_WORK_FILE_BYTES / WORK_FILE_SLICES == 53687091, "the largest write");

// What the fill carries from one work file to the next.
struct FillCursor {
    // The size of the last work file; the fill goes on while the free space
    // holds more than none of that size.
    int64_t chunkLimit;
    // The last work-file number tried, whether or not that file could be
    // made; the run's count of work files counts only its own.
    int64_t filesTried;
    // Bytes that reached any work file.
    int64_t bytesStored;
    // The fill ended at a work file that could not be made while the volume
    // had room for it.
    bool fileRefused;
    // The work file open now, or the last one, open until the next one
    // begins; 0 when none is.
    FileNumber lastFile;
    ZeroBlock block;
    SpaceCheck spaceCheck;
};

// The work file being written.
struct WorkFile {
    FileNumber number;
    OpenOutcome opened;
    int64_t stored;  // the bytes it took
    int64_t meant;   // the bytes it was meant to take
    // A write failed for a reason other than a full volume (an I/O error of
    // the device): no later file mends that, and the fill ends with it.
    bool deviceRefused;
};

// After every write: the title shows the share of the first free space still
// left, and the run looks for a reason to stop. The share is a quotient and
// a product in the extended format, each rounded, as the Windows build
// computes it: a share that lies close to the middle between two texts shows
// the same text there.
Interruption TitleAndPoll(const VolumeFigures& volume) {
    Extended fraction =
        Divide(ToExtended(volume.freeBytes), ToExtended(volume.initialFreeBytes), Rounding::NearestEven);
    Extended share = Multiply(fraction, ToExtended(PERCENT));
    ShowTitle(FormatNumber(share, "###.0") + "%");
    return PollInterruption();
}

// The fill goes on while the free space, counted in work files of the last
// size, is more than none.
bool FreeSpaceLeft(const VolumeFigures& volume, const FillCursor& cursor) {
    Extended files = Divide(ToExtended(volume.freeBytes), ToExtended(cursor.chunkLimit), Rounding::NearestEven);
    return Compare(files, ToExtended(0)) == Ordering::Greater;
}

// One write of `size` zero bytes to the open work file.
Interruption WriteSlice(RunState& run, FillCursor& cursor, WorkFile& file, int64_t size) {
    bool refused = false;
    uint32_t took = WriteText(file.number, ZerosOfSize(cursor.block, static_cast<uint32_t>(size)), &refused);
    file.deviceRefused = file.deviceRefused || refused;
    file.stored += took;
    cursor.bytesStored += took;
    run.volume.freeBytes -= size;  // bookkeeping for the title only; the volume's report replaces it
    return TitleAndPoll(run.volume);
}

void WriteFillHeader(const RunState& run) {
    ConsoleWriteLine("Press Escape key to cleanly abort.");
    ConsoleWriteLine("Size of " + PrintableText(run.target.folder) + " " +
                     FormatNumber(ToExtended(run.volume.totalBytes), "#,") + " bytes");
    WriteFreeSpaceLine(run.volume.freeBytes);
}

// Opens the next work file, the one before it closed, and begins its
// progress line. False when the file could not be made: the fill ends there.
// A file that was never made gets no line of its own (a read-only volume, no
// inode left): what the run says of it comes at its end. A name another
// program made between the check and now keeps the start of a line, so
// that the user sees where the fill stopped: that program may be waiting for
// the wipe there, and the run ends with its own files.
bool OpenWorkFile(RunState& run, FillCursor& cursor, WorkFile& file) {
    CloseFile(cursor.lastFile);  // not the last one
    run.workFiles.count += 1;
    cursor.filesTried = run.workFiles.count;
    file.number = NextFileNumber();
    cursor.lastFile = file.number;
    ByteText name = WorkFileName(run.target, run.workFiles.count);
    file.opened = OpenForOutput(name, file.number);
    if (file.opened == OPEN_DONE) {
        ConsoleWrite("Writing " + PrintableText(name) + " ");
        return true;
    }
    if (file.opened == OPEN_NAME_TAKEN) {
        ConsoleWrite("Writing " + PrintableText(name) + " ");
        ConsoleWriteLine("");
        run.outcome.takenFile = name;
    }
    run.workFiles.count -= 1;
    // Not full, and yet no file could be made: the folder was taken away
    // from the run (removed, made read-only), and the fill ends short of the
    // free space.
    cursor.fileRefused = file.opened == OPEN_FAILED;
    return false;
}

Interruption WriteZeros(RunState& run, FillCursor& cursor, WorkFile& file) {
    // As large as the free space last reported: where it only falls, each
    // file is as large as the one before or smaller; where another
    // program's file took space for a moment and gave it back, the files
    // grow again instead of staying at the size of the dip.
    cursor.chunkLimit = std::min(run.volume.freeBytes, MAX_WORK_FILE_BYTES);
    file.meant = cursor.chunkLimit;
    // Before the first write: a small file whose blocks ext4 chose as
    // it writes would leave a stretch beside them that the trim skips.
    AllocateBlocks(file.number, cursor.chunkLimit);
    if (cursor.chunkLimit < SMALL_WORK_FILE_LIMIT) {
        ConsoleWrite("..........");
        return WriteSlice(run, cursor, file, cursor.chunkLimit);
    }
    int64_t slice = StoreInteger(IntDiv(ToExtended(cursor.chunkLimit), ToExtended(WORK_FILE_SLICES)));
    file.meant = slice * WORK_FILE_SLICES;
    for (int pass = 0; pass < PROGRESS_PASSES; ++pass) {
        ConsoleWrite(".");
        for (int write = 0; write < WRITES_PER_PASS; ++write) {
            Interruption interruption = WriteSlice(run, cursor, file, slice);
            if (interruption != Interruption::None || file.deviceRefused) return interruption;
        }
    }
    return Interruption::None;
}

// The written file's zeros to the device and the free space it leaves, on
// its line. False when the fill ends with this file.
bool FinishWorkFile(RunState& run, FillCursor& cursor, const WorkFile& file) {
    // A flush the system refuses means the zeros went no further than its
    // cache (a thin disk out of room, a failing device): the clusters
    // still hold what they held, and more files would only fill the cache
    // again. The fill ends after this file's line.
    bool flushed = FlushFile(file.number) && !file.deviceRefused;
    // Open until the next work file begins: the last one stays open for
    // the record phase, which may give back its end. Its end is set as a
    // close would set it, so that a file system that keeps blocks in
    // reserve for a file open for writing (ext4) gives them back, and the
    // free space read next is what the closed file would leave.
    ShortenFile(file.number, 0);
    if (!flushed) NoteUnflushedFile(run);
    run.volume.freeBytes = DiskFreeBytes(run.target);
    if (run.volume.freeBytes > 0) {
        // Not the last one: closed before the figure the line shows, as
        // btrfs counts a file's blocks only once it is closed.
        CloseFile(cursor.lastFile);
        cursor.lastFile = 0;
        run.volume.freeBytes = DiskFreeBytes(run.target);
    }
    if (run.volume.freeBytes == VOLUME_QUERY_FAILED) {
        // Without a figure the fill cannot tell whether it is done; it
        // stops here, and the run says so at its end.
        ConsoleWriteLine("");
        run.outcome.freeSpaceUnread = true;
        return false;
    }
    WriteFreeSpaceLine(run.volume.freeBytes);
    return flushed;
}

// After the file's line: false when what it took says the fill is done.
bool FillGoesOn(RunState& run, FillCursor& cursor, const WorkFile& file, int64_t freeBefore) {
    if (ZerosTakeNoSpace(cursor.spaceCheck, freeBefore, run.volume.freeBytes, file.stored, file.meant)) {
        ConsoleWriteLine("Error: The free space does not fall as work files are written; "
                         "the volume compresses or deduplicates them.");
        run.outcome.zerosTakeNoSpace = true;
        return false;
    }
    // A volume can go on reporting free space that no new file can take
    // (space the file system keeps for itself, a read-only folder, a
    // quota). A file that took no byte at all means the volume is full for
    // us, as a report of 0 free bytes would.
    if (file.stored == 0) return false;
    return run.workFiles.count <= WORK_FILE_NUMBER_LIMIT;
}

Interruption FillClusters(RunState& run, FillCursor& cursor) {
    WriteFillHeader(run);
    while (FreeSpaceLeft(run.volume, cursor)) {
        WorkFile file = {};
        if (!OpenWorkFile(run, cursor, file)) break;
        int64_t freeBefore = run.volume.freeBytes;
        Interruption interruption = WriteZeros(run, cursor, file);
        if (interruption != Interruption::None) return interruption;
        if (!FinishWorkFile(run, cursor, file) || !FillGoesOn(run, cursor, file, freeBefore)) break;
    }
    return Interruption::None;
}

// The clusters' fill, which leaves its last work file open in `lastFile`:
// the one it was writing when it was stopped, or the one that filled the
// volume.
Interruption FillFreeClusters(RunState& run, FileNumber& lastFile) {
    FillCursor cursor = {};
    cursor.chunkLimit = MAX_WORK_FILE_BYTES;
    Interruption interruption = FillClusters(run, cursor);
    // A run that tried work files and stored nothing in any of them wiped
    // nothing, and must not say it did. Where the device refused a write,
    // its own line says why.
    run.outcome.refusedData = ((cursor.filesTried > 0 && cursor.bytesStored == 0) || cursor.fileRefused) &&
                              run.outcome.unflushedWorkFile == 0;
    lastFile = cursor.lastFile;
    return interruption;
}

}  // namespace

Interruption FillFreeSpace(RunState& run) {
    FileNumber lastFile = 0;
    Interruption interruption = FillFreeClusters(run, lastFile);
    if (interruption == Interruption::None) {
        interruption = FillFreeRecords(run, lastFile);
    } else if (!FlushFile(lastFile)) {
        // What the file took before the stop is wiped too, if the device
        // takes it.
        NoteUnflushedFile(run);
    }
    // Before the restore, which deletes it with the others.
    CloseFile(lastFile);
    return interruption;
}
