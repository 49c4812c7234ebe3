// The free blocks of an ext2/3/4 file system, read with e2fsprogs' own
// library: its superblock, its state, and its block bitmap, which counts
// every block no file or metadata holds, the reserves included.
#include <ext2fs/ext2fs.h>
#include <unistd.h>

#include <string>

#include "offline_internal.h"

struct ExtBitmaps {
    ext2_filsys fileSystem;
};

namespace {

// What the library says of a file system it could not open: a block that
// could not be read is the device's fault, anything else (a damaged
// superblock, a feature it does not know, a checksum that fails) the file
// system's, which e2fsck is for.
Fault FaultOfLibrary(errcode_t error) {
    if (error == EIO) return Fault::DeviceError;
    if (error == ENOMEM) return Fault::NoRoom;
    return Fault::Other;
}

bool NeedsCheck(ext2_super_block& super) {
    return ext2fs_has_feature_journal_needs_recovery(&super) || (super.s_state & EXT2_VALID_FS) == 0 ||
           (super.s_state & EXT2_ERROR_FS) != 0;
}

}  // namespace

bool OfflineWipeBuilt() { return true; }

Fault ReadExtFileSystem(OfflineVolume& volume, ExtFigures& figures) {
    figures = ExtFigures{};
    // The library reads through a descriptor of its own, which it closes
    // again: a copy of the run's exclusive one, so that it reads the very
    // device the run holds, never a name that may lead elsewhere by now.
    int copy = dup(volume.descriptor);
    if (copy < 0) return native::FaultOfErrno(errno);
    std::string name = std::to_string(copy);
    ext2_filsys fileSystem = nullptr;
    // Opened for reading only: the library writes nothing, not even the
    // superblock's mount count. Once it has the copy it closes it on every
    // path, a failed open too (it is never closed here as well: a second
    // close could close a descriptor opened since).
    errcode_t error = ext2fs_open(name.c_str(), EXT2_FLAG_64BITS | EXT2_FLAG_NOFREE_ON_ERROR, 0, 0,
                                  unixfd_io_manager, &fileSystem);
    if (error != 0) {
        if (fileSystem != nullptr) ext2fs_free(fileSystem);
        return FaultOfLibrary(error);
    }
    volume.bitmaps = new ExtBitmaps{fileSystem};
    ext2_super_block& super = *fileSystem->super;
    figures.blockBytes = fileSystem->blocksize;
    figures.blockCount = static_cast<int64_t>(ext2fs_blocks_count(fileSystem->super));
    figures.needsCheck = NeedsCheck(super);
    // A file system that needs its journal replayed has bitmaps that may
    // call a block free that the journal gives to a file: they are not read.
    if (figures.needsCheck) return Fault::None;
    error = ext2fs_read_block_bitmap(fileSystem);
    if (error != 0) return FaultOfLibrary(error);
    // The library's copy shares the descriptor's mode: it reads nothing
    // more, so the run's transfers may bypass the cache from here on.
    native::TransferDirectly(volume, figures.blockBytes);
    return Fault::None;
}

Fault NextFreeExtent(const OfflineVolume& volume, int64_t from, BlockExtent& extent) {
    ext2_filsys fileSystem = volume.bitmaps->fileSystem;
    blk64_t last = ext2fs_blocks_count(fileSystem->super) - 1;
    blk64_t start = static_cast<blk64_t>(from);
    if (start < fileSystem->super->s_first_data_block) start = fileSystem->super->s_first_data_block;
    if (start > last) return Fault::NotFound;
    blk64_t first = 0;
    if (ext2fs_find_first_zero_block_bitmap2(fileSystem->block_map, start, last, &first) != 0) return Fault::NotFound;
    blk64_t used = 0;
    blk64_t end = last + 1;
    if (first < last && ext2fs_find_first_set_block_bitmap2(fileSystem->block_map, first + 1, last, &used) == 0)
        end = used;
    extent = BlockExtent{static_cast<int64_t>(first), static_cast<int64_t>(end - first)};
    return Fault::None;
}

void native::ReleaseExtBitmaps(OfflineVolume& volume) {
    if (volume.bitmaps == nullptr) return;
    ext2fs_close_free(&volume.bitmaps->fileSystem);
    delete volume.bitmaps;
    volume.bitmaps = nullptr;
}
