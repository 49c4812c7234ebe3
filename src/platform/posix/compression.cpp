// DeviceIoControl for the one control the program sends: turning a file's
// compression off (FSCTL_SET_COMPRESSION with COMPRESSION_FORMAT_NONE).
//
// Linux says it with the inode flags of FS_IOC_SETFLAGS: FS_NOCOMP_FL asks
// the file system never to compress the file, and FS_COMPR_FL, which asks
// for compression, is cleared. btrfs honours the flag unless the volume is
// mounted with compress-force, which compresses every file whatever its
// flags say. File systems without compression refuse the flags (ENOTTY,
// EOPNOTSUPP, EINVAL), as Windows refuses the control on FAT. ntfs-3g has
// no inode flags at all, and its system.ntfs_attrib attribute accepts a
// value without the compressed bit but keeps the bit on a file: it has no
// way to make a file in a compressed folder uncompressed.
#include <linux/fs.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "posix_internal.h"

namespace {

// The flags are an int to the kernel, whatever the request's type says.
bool ReadFlags(int fd, int& flags) {
    return posix::RetryInterrupted([&] { return ioctl(fd, FS_IOC_GETFLAGS, &flags); }) == 0;
}

bool WriteFlags(int fd, int flags) {
    return posix::RetryInterrupted([&] { return ioctl(fd, FS_IOC_SETFLAGS, &flags); }) == 0;
}

}  // namespace

using namespace posix;

BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize, LPVOID,
                     DWORD, LPDWORD bytesReturned, OVERLAPPED*) {
    if (bytesReturned != nullptr) *bytesReturned = 0;
    Handle* handle = LookupHandle(device);
    if (handle == nullptr || handle->fd < 0) return FailWith(ERROR_INVALID_HANDLE, FALSE);
    if (ioControlCode != FSCTL_SET_COMPRESSION) return FailWith(ERROR_INVALID_FUNCTION, FALSE);
    if (handle->kind != HandleKind::File) return FailWith(ERROR_INVALID_FUNCTION, FALSE);
    if (inBuffer == nullptr || inBufferSize < sizeof(USHORT)) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
    USHORT format = *static_cast<const USHORT*>(inBuffer);
    // Only the way off is needed; turning compression on is left to the
    // file system's own tools.
    if (format != COMPRESSION_FORMAT_NONE) return FailWith(ERROR_NOT_SUPPORTED, FALSE);

    int flags = 0;
    if (!ReadFlags(handle->fd, flags)) return FailFromErrno(errno, FALSE);
    int wanted = (flags & ~FS_COMPR_FL) | FS_NOCOMP_FL;
    if (wanted != flags && !WriteFlags(handle->fd, wanted)) return FailFromErrno(errno, FALSE);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
