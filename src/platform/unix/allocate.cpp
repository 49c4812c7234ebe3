// A small work file's blocks at once, over fallocate, on ext4 alone.
//
// ext4 gives a data block to a file of at most mb_stream_req blocks from a
// stretch it sets aside for the small files written on the same processor
// (its group preallocation: mb_group_prealloc blocks, 2 MiB on 4 KiB blocks).
// The part of it no file has taken is counted free, but ext4 marks it taken
// in the bitmap its allocator and its trim work from, and gives it up only
// when an allocation finds no other block or the volume is unmounted. So a
// wipe's last small work file leaves a stretch of the free space that the
// fill cannot write (ext4 keeps that many clusters from every writer anyway)
// and that the trim after it passes over: measured on a 160 MiB volume,
// about 460 blocks in every run, and now and then a deleted file of 1 MiB
// whole in them after a trimmed wipe. A fallocate that fits one extent is
// not rounded up, and ext4 sets nothing aside for it (the kernel's
// tracepoint for group preallocations shows none by the program since).
#include <fcntl.h>
#include <linux/falloc.h>
#include <linux/magic.h>
#include <sys/statfs.h>

#include <cerrno>
#include <cstdint>

#include "ext4.h"
#include "fault_of.h"
#include "open_work_file.h"
#include "retry.h"

namespace {

// ext4's own default, where sysfs does not say (kernels before 2.6.31).
constexpr uint64_t EXT4_DEFAULT_STREAM_BLOCKS = 16;

// True where the file's first `bytes` bytes would come from ext4's stretch
// for small files.
bool Ext4SmallFile(int fd, int64_t bytes) {
    struct statfs kind;
    if (fstatfs(fd, &kind) != 0 || kind.f_type != EXT4_SUPER_MAGIC || kind.f_bsize <= 0) return false;
    uint64_t streamBlocks = EXT4_DEFAULT_STREAM_BLOCKS;
    if (!native::ReadExt4Setting(fd, "mb_stream_req", streamBlocks)) streamBlocks = EXT4_DEFAULT_STREAM_BLOCKS;
    uint64_t blockBytes = static_cast<uint64_t>(kind.f_bsize);
    return (static_cast<uint64_t>(bytes) + blockBytes - 1) / blockBytes <= streamBlocks;
}

}  // namespace

using namespace native;

// Nothing to do, and so no fault, where ext4 would set nothing aside.
Fault AllocateWorkFileBlocks(WorkFileRef ref, int64_t bytes) {
    OpenWorkFile* file = FileOf(ref);
    if (file == nullptr || bytes <= 0 || !Ext4SmallFile(file->fd, bytes)) return Fault::None;
    // KEEP_SIZE: the file's size grows with its writes alone, as without
    // this call; blocks a write did not reach go with the file's delete.
    if (RetryInterrupted([&] { return fallocate(file->fd, FALLOC_FL_KEEP_SIZE, 0, bytes); }) != 0)
        return FaultOfOptionalCall(errno);
    return Fault::None;
}
