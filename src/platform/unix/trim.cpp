// The trim over FITRIM, which Linux offers only to a process with
// CAP_SYS_ADMIN: EPERM without it, EOPNOTSUPP where the device discards
// nothing (a loop device with discard off, most USB sticks), ENOTTY where the
// file system has no trim (tmpfs, and FUSE file systems that do not pass the
// call on). Every such answer is a trim that was not offered.
#include <linux/fs.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <climits>

#include "fault_of.h"
#include "held_folder.h"
#include "platform/volume.h"
#include "retry.h"

using namespace native;

Trimmed TrimFreeSpace(Folder folder) {
    int fd = FolderDescriptor(folder);
    if (fd < 0) return Trimmed{Fault::Other, 0};
    // The whole file system, and free stretches of every length: the last
    // block of a deleted file counts as much as a long run of them.
    struct fstrim_range range = {};
    range.start = 0;
    range.len = ULLONG_MAX;
    range.minlen = 0;
    if (RetryInterrupted([&] { return ioctl(fd, FITRIM, &range); }) != 0)
        return Trimmed{FaultOfOptionalCall(errno), 0};
    // The kernel puts the bytes it trimmed where the length was.
    return Trimmed{Fault::None, range.len};
}
