// The offline wipe's run: the banner, the checks that keep it off every
// volume but an unmounted ext2/3/4 one, the walk over the free blocks, the
// flush and the closing line, and the exit code.
#include "offline/offline_wipe.h"

#include <vector>

#include "console/output.h"
#include "driver/exit_codes.h"
#include "driver/work_files.h"
#include "offline/offline_run.h"
#include "platform/folder.h"
#include "text/number.h"
#include "nullmark_version.h"

namespace {

constexpr int32_t VERSION_NUMBER = NULLMARK_VERSION_NUMBER;
const ByteText ESCAPE_LINE = "User pressed Escape key! Aborting; the blocks written so far hold zeros.";
const ByteText STOP_LINE = "Stop requested! Aborting; the blocks written so far hold zeros.";
const ByteText MOUNT_INSTEAD = "       Mount it and give its folder: the offline wipe reads the free blocks of "
                               "ext2, ext3 and ext4 only.";

ByteText Quoted(const ByteText& path) { return "\"" + PrintableText(path) + "\""; }

// What holds no volume to wipe offline is, to this build, a folder path that
// leads to no folder: its line is the online wipe's, naming the argument as
// that names it.
void WriteNotFound(const ByteText& path) {
    FolderText text = FolderDisplayText(Folder{0}, path);
    ConsoleWriteErrorLine("Not found: " + Quoted(text.fault == Fault::None ? text.text : path));
}
ByteText Number(int64_t value) { return FormatNumber(ToExtended(value), "#,"); }

const char* ContentName(VolumeContent content) {
    switch (content) {
    case VolumeContent::Ext2: return "ext2";
    case VolumeContent::Ext3: return "ext3";
    case VolumeContent::Ext4: return "ext4";
    case VolumeContent::Xfs: return "XFS";
    case VolumeContent::Btrfs: return "btrfs";
    case VolumeContent::Ntfs: return "NTFS";
    case VolumeContent::Fat: return "FAT";
    case VolumeContent::ExFat: return "exFAT";
    case VolumeContent::PartitionTable: return "a partition table";
    case VolumeContent::Unknown: break;
    }
    return "no file system this program knows";
}

bool IsExt(VolumeContent content) {
    return content == VolumeContent::Ext2 || content == VolumeContent::Ext3 || content == VolumeContent::Ext4;
}

// The line of a volume that could not be opened for this run alone.
int32_t RefuseOpen(const OfflineRun& run, Fault fault) {
    switch (fault) {
    case Fault::NotFound:
        WriteNotFound(run.path);
        return EXIT_FOLDER_NOT_FOUND;
    case Fault::InUse:
        ConsoleWriteErrorLine("Error: " + Quoted(run.path) +
                         " is mounted or in use; unmount it (and detach its loop device) first.");
        return EXIT_NOT_WIPED;
    case Fault::NameTaken:
        ConsoleWriteErrorLine("Not found: an ext2, ext3 or ext4 file system at " + Quoted(run.path) +
                         ", a whole disk with partitions.");
        ConsoleWriteErrorLine("       Give the partition that holds the file system.");
        return EXIT_FOLDER_NOT_FOUND;
    case Fault::Denied:
        ConsoleWriteErrorLine("Error: No right to write to " + Quoted(run.path) + ".");
        return EXIT_NOT_WIPED;
    default:
        ConsoleWriteErrorLine("Error: Could not open " + Quoted(run.path) + " (" + FaultName(fault) + ").");
        return EXIT_NOT_WIPED;
    }
}

// The checks before anything is written; EXIT_DONE when the walk may begin.
int32_t CheckVolume(OfflineRun& run, OfflineTarget target) {
    if (!OfflineWipeBuilt()) {
        ConsoleWriteErrorLine("Error: This build has no offline wipe (it was built without libext2fs); mount " +
                         Quoted(run.path) + " and give its folder.");
        return EXIT_NOT_WIPED;
    }
    Fault fault = OpenOfflineVolume(run.path.c_str(), target, run.volume);
    if (fault != Fault::None) return RefuseOpen(run, fault);
    VolumeContent content = VolumeContent::Unknown;
    fault = ReadVolumeContent(run.volume, content);
    if (fault != Fault::None) {
        ConsoleWriteErrorLine("Error: Could not read " + Quoted(run.path) + " (" + FaultName(fault) + ").");
        return EXIT_NOT_WIPED;
    }
    // A file that holds no volume at all (a text, a photo) is what the
    // user meant by no name of a volume: it is not found, as a folder that
    // is not there.
    if (content == VolumeContent::Unknown && target == OfflineTarget::ImageFile) {
        WriteNotFound(run.path);
        return EXIT_FOLDER_NOT_FOUND;
    }
    if (!IsExt(content)) {
        ConsoleWriteErrorLine("Not found: an ext2, ext3 or ext4 file system in " + Quoted(run.path) + "; it holds " +
                         ContentName(content) + ".");
        ConsoleWriteErrorLine(content == VolumeContent::PartitionTable
                             ? ByteText("       Give the partition that holds the file system.")
                             : MOUNT_INSTEAD);
        return EXIT_FOLDER_NOT_FOUND;
    }
    if (!run.volume.writable) {
        ConsoleWriteErrorLine("Error: No right to write to " + Quoted(run.path) + ".");
        return EXIT_NOT_WIPED;
    }
    fault = ReadExtFileSystem(run.volume, run.figures);
    if (fault == Fault::None && run.figures.needsCheck) {
        ConsoleWriteErrorLine("Error: The file system in " + Quoted(run.path) +
                         " was not cleanly unmounted (its journal needs recovery); run e2fsck on it first.");
        return EXIT_NOT_WIPED;
    }
    if (fault != Fault::None) {
        ConsoleWriteErrorLine("Error: Could not read the file system in " + Quoted(run.path) + " (" + FaultName(fault) +
                         "); run e2fsck on it first.");
        return EXIT_NOT_WIPED;
    }
    run.freeBlocks = CountFreeBlocks(run.volume);
    ConsoleWriteLine("Press Escape key to cleanly abort.");
    ConsoleWriteLine("Size of " + PrintableText(run.path) + " " +
                     Number(run.figures.blockCount * run.figures.blockBytes) + " bytes, " + ContentName(content));
    ConsoleWriteLine(" Free space " + Number(run.freeBlocks * run.figures.blockBytes) + " bytes in " +
                     Number(run.freeBlocks) + " blocks, reserves included");
    return EXIT_DONE;
}

// The walk, the flush and the closing lines.
int32_t WipeVolume(const OfflineRun& run) {
    ConsoleWrite("Writing zeros over the free blocks ");
    WalkResult walk = WipeFreeBlocks(run);
    ConsoleWriteLine("");
    if (walk.interruption != Interruption::None)
        ConsoleWriteLine(walk.interruption == Interruption::EscapeKey ? ESCAPE_LINE : STOP_LINE);
    ShowTitle("");
    // What was written is kept either way: it goes to the device first.
    Fault flushed = FlushVolume(run.volume);
    ConsoleWriteLine(" Blocks written " + Number(walk.written) + ", skipped " + Number(walk.skipped) +
                     " that held only zeros");
    if (walk.refusedAt >= 0) {
        ConsoleWriteErrorLine("Error: The device refused the zeros at byte " + Number(walk.refusedAt) + " of " +
                         Quoted(run.path) + ".");
        return EXIT_NOT_WIPED;
    }
    if (flushed != Fault::None) {
        ConsoleWriteErrorLine("Error: The device did not take the zeros written to " + Quoted(run.path) + ".");
        return EXIT_NOT_WIPED;
    }
    return walk.interruption == Interruption::None ? EXIT_DONE : EXIT_STOPPED;
}

}  // namespace

// The one argument, as the system that has the offline wipe (Linux) gives
// its words; nothing where there is not exactly one.
ByteText OfflineArgument() {
    const std::vector<ByteText>& arguments = ProgramArguments();
    return arguments.size() == 1 ? arguments[0] : ByteText();
}

bool ArgumentNamesOfflineVolume() {
    ByteText argument = OfflineArgument();
    // An option is never a volume, whatever file has its name.
    if (argument.empty() || argument[0] == '-') return false;
    return OfflineTargetOf(argument.c_str()) != OfflineTarget::None;
}

int32_t OfflineWipeMain() {
    OfflineRun run = {};
    run.path = OfflineArgument();
    run.volume = OfflineVolume{-1, OfflineTarget::None, nullptr, false};
    ConsoleWriteLine(TITLE_PREFIX + NumberText(ToExtended(VERSION_NUMBER)));
    ShowTitle("");
    int32_t code = CheckVolume(run, OfflineTargetOf(run.path.c_str()));
    if (code == EXIT_DONE) code = WipeVolume(run);
    CloseOfflineVolume(run.volume);
    return code;
}
