// GetDiskFreeSpaceExW over fstatvfs, for the file system that holds the
// folder named: a folder with another file system mounted on it answers for
// that one.
//
// The free figure is the blocks this process may really fill: f_bavail.
// f_bfree also counts blocks the file system keeps back, and a wipe that
// believed in them would never see the volume report 0 free bytes. The one
// exception is the share ext2, ext3 and ext4 keep for root (5 % by default):
// a wipe run as root can fill it, and leaving it out would leave that much
// of the deleted data on the disk. ext4 also keeps clusters that even root
// cannot have; it tells how many in sysfs, and they stay out of the figure.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "files_internal.h"

namespace posix {
namespace {

uint64_t SaturatingProduct(uint64_t a, uint64_t b) {
    if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
    return a * b;
}

// The clusters ext4 keeps from every writer, root included, on the file
// system of the folder; 0 where sysfs does not tell.
uint64_t Ext4ClustersKeptFromRoot(int folder) {
    unsigned long long clusters = 0;
    return ReadExt4Setting(folder, "reserved_clusters", clusters) ? clusters : 0;
}

// False, with errno set, when the kind of file system cannot be read: the
// figure for root on ext4 is another number than the one for other users,
// and neither may stand in for the other.
bool FreeBlocksForThisProcess(int folder, const struct statvfs& volume, uint64_t& blocks) {
    blocks = volume.f_bavail;
    if (geteuid() != 0) return true;
    struct statfs kind;
    if (RetryInterrupted([&] { return fstatfs(folder, &kind); }) != 0) return false;
    if (kind.f_type != EXT4_SUPER_MAGIC) return true;
    uint64_t kept = Ext4ClustersKeptFromRoot(folder);
    if (volume.f_bfree <= kept) {
        blocks = 0;
        return true;
    }
    uint64_t usable = volume.f_bfree - kept;
    if (usable > volume.f_bavail) blocks = usable;
    return true;
}

}  // namespace
}  // namespace posix

using namespace posix;

BOOL GetDiskFreeSpaceExW(LPCWSTR directoryName, PULARGE_INTEGER freeBytesAvailableToCaller,
                         PULARGE_INTEGER totalNumberOfBytes, PULARGE_INTEGER totalNumberOfFreeBytes) {
    // No name: the current directory's file system, as on Windows. A named
    // folder is found as every other call finds it: the held target folder
    // by its descriptor, whatever became of its name.
    Location place{AT_FDCWD, "."};
    if (directoryName != nullptr && !Locate(directoryName, place)) return FALSE;
    // O_PATH: a folder the process may not read can still be measured.
    int folder =
        RetryInterrupted([&] { return openat(place.folder, place.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
    // A folder that is not there is a path not found, as on Windows.
    if (folder < 0) return errno == ENOENT ? FailWith(ERROR_PATH_NOT_FOUND, FALSE) : FailFromErrno(errno, FALSE);
    struct statvfs volume;
    if (RetryInterrupted([&] { return fstatvfs(folder, &volume); }) != 0) {
        int error = errno;
        close(folder);
        return FailFromErrno(error, FALSE);
    }
    uint64_t blocks = 0;
    if (!FreeBlocksForThisProcess(folder, volume, blocks)) {
        int error = errno;
        close(folder);
        return FailFromErrno(error, FALSE);
    }
    uint64_t fragmentSize = volume.f_frsize != 0 ? volume.f_frsize : volume.f_bsize;
    uint64_t available = SaturatingProduct(blocks, fragmentSize);
    close(folder);
    if (freeBytesAvailableToCaller != nullptr) freeBytesAvailableToCaller->QuadPart = available;
    if (totalNumberOfBytes != nullptr) totalNumberOfBytes->QuadPart = SaturatingProduct(volume.f_blocks, fragmentSize);
    if (totalNumberOfFreeBytes != nullptr)
        totalNumberOfFreeBytes->QuadPart = SaturatingProduct(volume.f_bfree, fragmentSize);
    return TRUE;
}
