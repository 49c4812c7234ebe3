// A file's identity over fstat, statx and name_to_handle_at.
//
// The identity must name one file only, for as long as the run lasts: ext4
// hands a freed inode number to the next new file at once. So the file part
// is the inode number mixed with what tells two files of one inode number
// apart: the file's birth time where the file system keeps one, and the file
// handle it gives for the file (the handle NFS serves the file by), which
// holds the inode's generation on ext4, XFS, btrfs and tmpfs. ext4 with
// 128-byte inodes (mke2fs's choice for small volumes) keeps no birth time,
// and there the generation alone tells a file put in the place of a deleted
// one (measured: inode 12 both times, generation 0x6ca7e5e1 then
// 0xe4153bd1). The handle is asked for through the descriptor itself, an
// O_PATH one too, so that another's entry is never opened for it. Where the
// file system has neither, the file part is the inode number alone. The
// volume part is the device number.
//
// A query that fails leaves the identity unknown: one made without a part it
// should have had would differ from the same file's made with it, and the
// run's own file would then be taken for another's.
#include "identity.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace native {
namespace {

constexpr unsigned HANDLE_BYTES = MAX_HANDLE_SZ;

// One step of a 64-bit mix, so that two parts that differ change every bit
// of the identity.
uint64_t Mix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    return x;
}

uint64_t BirthMix(const struct statx_timestamp& birth) {
    return Mix(static_cast<uint64_t>(birth.tv_sec) * 1000000007ull ^ birth.tv_nsec);
}

// The call exists on every kernel this program runs on; a file system that
// keeps no birth time answers without it in the mask.
bool ReadBirth(int fd, uint64_t& part) {
    struct statx extra = {};
    if (statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BTIME, &extra) != 0) return false;
    part = (extra.stx_mask & STATX_BTIME) != 0 ? BirthMix(extra.stx_btime) : 0;
    return true;
}

// EOPNOTSUPP: the file system gives no handles, which is an answer. FUSE
// gives one made of the node number its library hands out, which lasts only
// while the kernel keeps the file's inode in memory: a work file closed and
// looked up again later may get another, so its handle is no identity. The
// handle is read as the bytes that follow its head in one buffer.
bool ReadHandle(int fd, uint64_t& part) {
    part = 0;
    struct statfs volume;
    if (fstatfs(fd, &volume) != 0) return false;
    if (volume.f_type == FUSE_SUPER_MAGIC) return true;
    alignas(struct file_handle) unsigned char buffer[sizeof(struct file_handle) + HANDLE_BYTES] = {};
    struct file_handle head = {};
    head.handle_bytes = HANDLE_BYTES;
    std::memcpy(buffer, &head, sizeof head);
    int mountId = 0;
    if (name_to_handle_at(fd, "", reinterpret_cast<struct file_handle*>(buffer), &mountId, AT_EMPTY_PATH) != 0)
        return errno == EOPNOTSUPP;
    std::memcpy(&head, buffer, sizeof head);
    const unsigned char* bytes = buffer + offsetof(struct file_handle, f_handle);
    uint64_t x = static_cast<uint32_t>(head.handle_type);
    for (unsigned i = 0; i < head.handle_bytes && i < HANDLE_BYTES; ++i) x = Mix(x ^ bytes[i]);
    part = Mix(x);
    return true;
}

}  // namespace

FileIdentity IdentityOf(int fd) {
    struct stat status;
    uint64_t birth = 0, generation = 0;
    if (fstat(fd, &status) != 0 || !ReadBirth(fd, birth) || !ReadHandle(fd, generation)) return FileIdentity{false, 0, 0};
    uint64_t device = status.st_dev;
    uint64_t inode = status.st_ino;
    return FileIdentity{true, device, inode ^ birth ^ generation};
}

bool SameIdentity(const FileIdentity& a, const FileIdentity& b) {
    return a.known && b.known && a.volume == b.volume && a.file == b.file;
}

}  // namespace native
