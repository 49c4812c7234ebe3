// The record phase: once the clusters are full, small work files that each
// take a free file record and fill it with zeros.
//
// NTFS keeps a small file inside its record in the master file table, names
// and all, and deleting the file frees the record, not a cluster: filling the
// clusters never reaches it. A full volume cannot grow its table, so each new
// small file can only take a free record and overwrite what the deleted file
// left there. On a file system that keeps no data in its records the first
// small file finds no cluster for its bytes, and the phase ends there.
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

// One small work file: created new, given the zero bytes, flushed, closed.
// A file that kept fewer than all of them is deleted at once, so the volume
// holds no small file that did not do its work.
enum class SmallFile { Kept, NotCreated, NameTaken, Refused };

SmallFile WriteSmallFile(RunState& run, ErrorSlot& slot, const ByteText& zeros, int64_t number) {
    Utf16Text name = ToUtf16(WorkFileName(run, number));
    run.fileNumber = NextFileNumber();
    OpenOutcome opened = OpenForOutput(slot, name, run.fileNumber);
    if (opened == OPEN_NAME_TAKEN) return SmallFile::NameTaken;
    uint32_t took = 0;
    if (opened == OPEN_DONE) {
        took = WriteText(slot, run.fileNumber, zeros);
        // The record must be written before the file is deleted, or the
        // zeros may never reach it.
        FlushFile(slot, run.fileNumber);
        CloseFile(slot, run.fileNumber);
        if (static_cast<int64_t>(took) == Length(zeros)) {
            run.bytesStored += took;
            return SmallFile::Kept;
        }
    } else if (opened != OPEN_FAILED_AFTER_CREATE) {
        return SmallFile::NotCreated;  // the records ran out, say: nothing of ours is there
    }
    DeleteFiles(slot, name);
    // Should the delete fail, the restore tries again with the other files.
    if (FileExists(name) != FALSE_VALUE) run.workFileCount = number;
    return SmallFile::Refused;
}

void EndLine(ErrorSlot& slot, int64_t kept) {
    if (kept > 0) ConsoleWriteLine(slot, " " + FormatNumber(ToExtended(kept), "#,") + " files");
}

}  // namespace

Interruption FillFreeRecords(RunState& run, ErrorSlot& slot) {
    // After a fill that ended for any reason but a full volume there is
    // either no name left or no reason to go on.
    if (run.exitCode != EXIT_DONE || run.freeSpaceUnread || FillRefusedData(run) ||
        run.workFileCount > WORK_FILE_NUMBER_LIMIT)
        return Interruption::None;

    ByteText zeros = RepeatByte(slot, static_cast<uint32_t>(RECORD_FILE_BYTES), 0);
    // Without them an empty file would pass for one that kept its bytes.
    if (Length(zeros) != RECORD_FILE_BYTES) return Interruption::None;
    int64_t kept = 0;
    while (kept < SMALL_WORK_FILE_CAP && run.workFileCount <= WORK_FILE_NUMBER_LIMIT) {
        int64_t number = run.workFileCount + 1;
        SmallFile outcome = WriteSmallFile(run, slot, zeros, number);
        if (outcome == SmallFile::NameTaken) {
            // As in the fill: another program may be waiting for the wipe
            // there, and the run ends with its own files.
            EndLine(slot, kept);
            run.takenFile = WorkFileName(run, number);
            run.exitCode = EXIT_WORK_FILES_PRESENT;
            return Interruption::None;
        }
        if (outcome != SmallFile::Kept) break;
        if (kept == 0) {
            run.smallFilesFrom = number;
            ConsoleWrite(slot, "Writing small work files ");
        }
        run.workFileCount = number;
        kept += 1;
        if ((kept - 1) % SMALL_FILES_PER_DOT == 0) ConsoleWrite(slot, ".");
        SetConsoleTitleText(ToUtf16("Nullmark " + FormatNumber(ToExtended(kept), "#,") +
                                    SMALL_FILES_TITLE_END));
        Interruption interruption = PollInterruption();
        if (interruption != Interruption::None) return interruption;
    }
    EndLine(slot, kept);
    return Interruption::None;
}
