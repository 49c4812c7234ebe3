// GetFileInformationByHandle over fstat and statx.
//
// The file index is the inode number, made unique over time with the file's
// birth time where the file system keeps one: ext4 hands a freed inode number
// to the next new file at once, while a Windows file ID (NTFS's carries a
// sequence number) never names two files in turn. Where the file system
// keeps no birth time (FUSE file systems, exFAT), the index is the inode
// number alone. The volume's serial number is its device number, folded to
// 32 bits.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "files_internal.h"

namespace posix {
namespace {

// A 64-bit mix of the birth time, so that two files born apart differ in
// every part of the index.
uint64_t BirthMix(const struct statx_timestamp& birth) {
    uint64_t x = static_cast<uint64_t>(birth.tv_sec) * 1000000007ull ^ birth.tv_nsec;
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    return x;
}

}  // namespace
}  // namespace posix

using namespace posix;

BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* information) {
    Handle* handle = LookupHandle(file);
    if (handle == nullptr || handle->kind != HandleKind::File || handle->fd < 0)
        return FailWith(ERROR_INVALID_HANDLE, FALSE);
    if (information == nullptr) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
    struct stat status;
    if (fstat(handle->fd, &status) != 0) return FailFromErrno(errno, FALSE);
    struct statx extra = {};
    bool born = statx(handle->fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BTIME, &extra) == 0 &&
                (extra.stx_mask & STATX_BTIME) != 0;

    *information = BY_HANDLE_FILE_INFORMATION{};
    std::u16string name = LastComponent(BytesToUtf16(handle->openedAs.data(), handle->openedAs.size()));
    information->dwFileAttributes = AttributesOf(status, name);
    uint64_t device = status.st_dev;
    information->dwVolumeSerialNumber = static_cast<DWORD>(device ^ (device >> 32));
    uint64_t index = status.st_ino ^ (born ? BirthMix(extra.stx_btime) : 0);
    information->nFileIndexHigh = static_cast<DWORD>(index >> 32);
    information->nFileIndexLow = static_cast<DWORD>(index & 0xFFFFFFFFu);
    return TRUE;
}
