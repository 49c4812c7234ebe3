// A work file's compression turned off, with the inode flags of
// FS_IOC_SETFLAGS.
//
// FS_NOCOMP_FL asks the file system never to compress the file, and
// FS_COMPR_FL, which asks for compression (a new file takes it from a folder
// marked so), is cleared. btrfs honours the flag unless the volume is mounted
// with compress-force, which compresses every file whatever its flags say.
// File systems without compression refuse the flags (ENOTTY, EOPNOTSUPP,
// EINVAL). ntfs-3g has no inode flags at all, and its system.ntfs_attrib
// attribute accepts a value without the compressed bit but keeps the bit on a
// file: it has no way to make a file in a compressed folder uncompressed.
#include <linux/fs.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "fault_of.h"
#include "open_work_file.h"
#include "retry.h"

namespace {

// The flags are an int to the kernel, whatever the request's type says.
bool ReadFlags(int fd, int& flags) {
    return native::RetryInterrupted([&] { return ioctl(fd, FS_IOC_GETFLAGS, &flags); }) == 0;
}

bool WriteFlags(int fd, int flags) {
    return native::RetryInterrupted([&] { return ioctl(fd, FS_IOC_SETFLAGS, &flags); }) == 0;
}

}  // namespace

using namespace native;

Fault TurnCompressionOff(WorkFileRef ref) {
    OpenWorkFile* file = FileOf(ref);
    if (file == nullptr) return Fault::Other;
    int flags = 0;
    if (!ReadFlags(file->fd, flags)) return FaultOfOptionalCall(errno);
    int wanted = (flags & ~FS_COMPR_FL) | FS_NOCOMP_FL;
    if (wanted != flags && !WriteFlags(file->fd, wanted)) return FaultOfOptionalCall(errno);
    return Fault::None;
}
