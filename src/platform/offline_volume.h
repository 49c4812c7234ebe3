// The system's part of the offline wipe: an unmounted ext2, ext3 or ext4
// volume (a block device or an image file) opened for this run alone, its
// free blocks as the file system's own bitmaps tell them, and the reads and
// writes of those blocks.
//
// Every operation that can fail answers with a Fault, translated once from
// the system's codes. Where a build has no offline wipe (Windows, or a
// Linux build made without libext2fs) the operations still exist and say so
// (OfflineWipeBuilt, Fault::NotOffered).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/fault.h"

// What the argument of a run names, as far as the offline wipe is concerned.
enum class OfflineTarget : uint8_t {
    None,         // no such name, a folder, or anything else: the online wipe's
    BlockDevice,  // a disk, a partition, a loop device
    ImageFile,    // a regular file that holds a volume
};

// What a volume holds, read from the signatures at its start.
enum class VolumeContent : uint8_t {
    Unknown,
    Ext2,
    Ext3,
    Ext4,
    Xfs,
    Btrfs,
    Ntfs,
    Fat,
    ExFat,
    PartitionTable,  // an image of a whole disk: a partition table, no file system at its start
};

// The file system's own state, read before anything is written.
struct ExtFigures {
    int64_t blockBytes;
    int64_t blockCount;       // every block of the file system, used or free
    // Not cleanly unmounted: the journal holds writes not yet in place, or
    // the file system was marked as not valid or as holding errors. Its
    // bitmaps may not tell the truth until e2fsck has run.
    bool needsCheck;
};

// A run of free blocks: `count` blocks from block `first`.
struct BlockExtent {
    int64_t first;
    int64_t count;
};

struct ExtBitmaps;  // the backend's own: the file system and its block bitmap

// An offline volume of this run. `descriptor` is -1 and `bitmaps` null when
// nothing is open.
struct OfflineVolume {
    int descriptor;
    OfflineTarget target;
    ExtBitmaps* bitmaps;
    // False for an image file this user may only read: opened so that what
    // it holds can be told, and never written.
    bool writable;
};

// Whether this build has an offline wipe at all.
bool OfflineWipeBuilt();

// What `path` names; OfflineTarget::None for a name that is no block device
// and no regular file (or does not exist: the online wipe says so).
OfflineTarget OfflineTargetOf(const char* path);

// Opens the volume for reading and writing, for this process alone: a block
// device exclusively (the system refuses one that is mounted or claimed);
// an image file only when no loop device is bound to it and nothing mounts
// it. Fault::InUse when it is mounted or bound; Fault::NameTaken when it is
// a whole disk whose partitions the system lists. An image file without the
// right to write is opened for reading only (`writable` false).
Fault OpenOfflineVolume(const char* path, OfflineTarget target, OfflineVolume& volume);

// What the volume holds, from the signatures at its start.
Fault ReadVolumeContent(const OfflineVolume& volume, VolumeContent& content);

// Reads the ext2/3/4 file system's superblock and block bitmap with
// e2fsprogs' library; from then on a block device is read and written past
// the system's cache where its sectors allow (the bitmaps are read through
// it first). Fault::NotOffered where the build has no such library;
// Fault::DeviceError for a file system the library cannot read (a damaged
// one, a feature it does not know).
Fault ReadExtFileSystem(OfflineVolume& volume, ExtFigures& figures);

// The first run of free blocks at or after block `from`, as long as it goes;
// Fault::NotFound when no block from there on is free.
Fault NextFreeExtent(const OfflineVolume& volume, int64_t from, BlockExtent& extent);

// Where the first byte at or after `offset` lies that may hold data: an
// image file's holes read as zeros and are skipped without a read. `limit`
// when there is none before it; `offset` itself where the system cannot
// tell (a block device).
int64_t NextDataOffset(const OfflineVolume& volume, int64_t offset, int64_t limit);

// The buffers of ReadVolumeBytes and WriteZerosAt start at a multiple of
// this: a block device is read and written past the system's cache, which
// asks for aligned memory.
constexpr size_t OFFLINE_BUFFER_ALIGNMENT = 4096;

// Reads `count` bytes at `offset`, all of them.
Fault ReadVolumeBytes(const OfflineVolume& volume, int64_t offset, uint8_t* bytes, size_t count);

// Writes the `count` zero bytes of `zeros` at `offset`, all of them (a write
// that stores part is continued here, and nowhere else).
Fault WriteZerosAt(const OfflineVolume& volume, int64_t offset, const uint8_t* zeros, size_t count);

// Has the device hold everything written so far.
Fault FlushVolume(const OfflineVolume& volume);

// Closes whatever is open of the volume; the file system is never written
// through the library, so nothing of its metadata changes.
void CloseOfflineVolume(OfflineVolume& volume);
