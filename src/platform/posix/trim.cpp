// The trim over FITRIM, which Linux offers only to a process with
// CAP_SYS_ADMIN: EPERM without it, EOPNOTSUPP where the device discards
// nothing (a loop device with discard off, most USB sticks), ENOTTY where the
// file system has no trim (tmpfs, and FUSE file systems that do not pass the
// call on). Every such answer is a trim that did not happen.
#include <linux/fs.h>
#include <sys/ioctl.h>

#include <climits>

#include "posix_internal.h"

using namespace posix;

BOOL TrimFreeSpace(LPCWSTR folderPath, uint64_t* trimmedBytes) {
    if (trimmedBytes != nullptr) *trimmedBytes = 0;
    if (folderPath == nullptr) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
    // The whole file system, and free stretches of every length: the last
    // block of a deleted file counts as much as a long run of them.
    struct fstrim_range range = {};
    range.start = 0;
    range.len = ULLONG_MAX;
    range.minlen = 0;
    if (!CallOnFolder(folderPath, [&](int fd) { return ioctl(fd, FITRIM, &range); })) return FALSE;
    // The kernel puts the bytes it trimmed where the length was.
    if (trimmedBytes != nullptr) *trimmedBytes = range.len;
    return TRUE;
}
