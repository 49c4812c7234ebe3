// The fill phase: numbered work files of zero bytes until the volume reports
// no free space, with a progress line per file and the share of the free
// space still left in the title.
#include <algorithm>

#include "console/output.h"
#include "driver/run_state.h"
#include "driver/space_check.h"
#include "driver/wipe.h"
#include "text/number.h"

namespace {

constexpr int64_t PERCENT = 100;

// After every write: the title shows the share of the first free space still
// left, and the run looks for a reason to stop. The share is a quotient and
// a product in the extended format, each rounded, as the Windows build
// computes it: a share that lies close to the middle between two texts shows
// the same text there.
Interruption TitleAndPoll(const RunState& run) {
    Extended fraction = Divide(ToExtended(run.freeBytes), ToExtended(run.initialFreeBytes), Rounding::NearestEven);
    Extended share = Multiply(fraction, ToExtended(PERCENT));
    SetConsoleTitleText(ToUtf16("Nullmark " + FormatNumber(share, "###.0") + "%"));
    return PollInterruption();
}

// The fill goes on while the free space, counted in work files of the last
// size, is more than none.
bool FreeSpaceLeft(const RunState& run) {
    Extended files = Divide(ToExtended(run.freeBytes), ToExtended(run.chunkLimit), Rounding::NearestEven);
    return Compare(files, ToExtended(0)) == Ordering::Greater;
}

// One write of `size` zero bytes to the open work file; the count of bytes
// the file took is added to `storedInFile`.
Interruption WriteSlice(RunState& run, ZeroBlock& block, int64_t size, int64_t& storedInFile) {
    uint32_t took = WriteText(run.fileNumber, ZerosOfSize(block, static_cast<uint32_t>(size)));
    storedInFile += took;
    run.bytesStored += took;
    run.freeBytes -= size;  // bookkeeping for the title only; the volume's report replaces it
    return TitleAndPoll(run);
}

}  // namespace

Interruption FillFreeSpace(RunState& run) {
    ConsoleWriteLine("Press Escape key to cleanly abort.");
    ConsoleWriteLine("Size of " + PrintableText(run.targetFolder) + " " +
                               FormatNumber(ToExtended(run.totalBytes), "#,") + " bytes");
    WriteFreeSpaceLine(run.freeBytes);

    ZeroBlock block;
    SpaceCheck spaceCheck = {};
    while (FreeSpaceLeft(run)) {
        CloseHeldFile(run);  // not the last one
        run.workFileCount += 1;
        run.workFilesTried = run.workFileCount;
        run.fileNumber = NextFileNumber();
        ConsoleWrite("Writing " + PrintableText(run.targetFolder) +
                               FormatNumber(ToExtended(run.workFileCount), "00000000") + ".NM! ");
        OpenOutcome opened = OpenForOutput(ToUtf16(WorkFileName(run, run.workFileCount)), run.fileNumber);
        // Only a file this open made is the run's own; what is at the name
        // otherwise belongs to someone else, and the restore leaves it.
        bool madeFile = opened == OPEN_DONE;
        if (opened == OPEN_NAME_TAKEN) {
            // Another program made it between the check and now: it may be
            // waiting for the wipe there. The run ends with its own files.
            ConsoleWriteLine("");  // ends the progress line that was cut short
            run.takenFile = WorkFileName(run, run.workFileCount);
            run.workFileCount -= 1;
            run.exitCode = EXIT_WORK_FILES_PRESENT;
            return Interruption::None;
        }
        // As large as the free space last reported: where it only falls, each
        // file is as large as the one before or smaller; where another
        // program's file took space for a moment and gave it back, the files
        // grow again instead of staying at the size of the dip.
        run.chunkLimit = std::min(run.freeBytes, MAX_WORK_FILE_BYTES);
        int64_t freeBefore = run.freeBytes;
        int64_t meant = run.chunkLimit;
        // Before the first write: a small file whose blocks ext4 chose as
        // it writes would leave a stretch beside them that the trim skips.
        AllocateBlocks(run.fileNumber, run.chunkLimit);

        int64_t storedInFile = 0;
        if (run.chunkLimit < SMALL_WORK_FILE_LIMIT) {
            ConsoleWrite("..........");
            Interruption interruption = WriteSlice(run, block, run.chunkLimit, storedInFile);
            if (interruption != Interruption::None) return interruption;
        } else {
            int64_t slice = StoreInteger(IntDiv(ToExtended(run.chunkLimit), ToExtended(WORK_FILE_SLICES)));
            meant = slice * WORK_FILE_SLICES;
            for (int pass = 0; pass < PROGRESS_PASSES; ++pass) {
                ConsoleWrite(".");
                for (int write = 0; write < WRITES_PER_PASS; ++write) {
                    Interruption interruption = WriteSlice(run, block, slice, storedInFile);
                    if (interruption != Interruption::None) return interruption;
                }
            }
        }
        // A flush the system refuses means the zeros went no further than its
        // cache (a thin disk out of room, a failing device): the clusters
        // still hold what they held, and more files would only fill the cache
        // again. The fill ends after this file's line.
        bool flushed = FlushFile(run.fileNumber);
        // Open until the next work file begins: the last one stays open for
        // the record phase, which may give back its end. Its end is set as a
        // close would set it, so that a file system that keeps blocks in
        // reserve for a file open for writing (ext4) gives them back, and the
        // free space read next is what the closed file would leave.
        ShortenFile(run.fileNumber, 0);
        run.heldFile = run.fileNumber;
        if (!flushed) NoteUnflushedFile(run);
        run.freeBytes = DiskFreeBytes(run.targetFolder);
        if (run.freeBytes > 0) {
            // Not the last one: closed before the figure the line shows, as
            // btrfs counts a file's blocks only once it is closed.
            CloseHeldFile(run);
            run.freeBytes = DiskFreeBytes(run.targetFolder);
        }
        if (run.freeBytes == VOLUME_QUERY_FAILED) {
            // Without a figure the fill cannot tell whether it is done; it
            // stops here, and the run says so at its end.
            ConsoleWriteLine("");
            run.freeSpaceUnread = true;
            break;
        }
        WriteFreeSpaceLine(run.freeBytes);
        if (!flushed) break;
        if (ZerosTakeNoSpace(spaceCheck, freeBefore, run.freeBytes, storedInFile, meant)) {
            ConsoleWriteLine("Error: The free space does not fall as work files are written; "
                                   "the volume compresses or deduplicates them.");
            run.exitCode = EXIT_ZEROS_TAKE_NO_SPACE;
            break;
        }

        // A volume can go on reporting free space that no new file can take
        // (space the file system keeps for itself, a read-only folder, a
        // quota). A file that took no byte at all means the volume is full for
        // us, as a report of 0 free bytes would.
        if (storedInFile == 0) {
            if (!madeFile) run.workFileCount -= 1;
            // Not full, and yet no file could be made: the folder was taken
            // away from the run (removed, made read-only), and the fill ends
            // short of the free space.
            run.workFileRefused = opened == OPEN_FAILED;
            break;
        }
        if (run.workFileCount > WORK_FILE_NUMBER_LIMIT) break;
    }
    return Interruption::None;
}
