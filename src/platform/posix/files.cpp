// Disk files: the open, the file position, the end of file and the flush.
//
// Work files are created owner-only (0600), and no open follows a symbolic
// link at the last component: in a folder others can write to, such as
// /tmp, a link planted under a work file's name must not make the wipe
// empty the file it points to.
//
// Sharing. Windows refuses a second opener while a file is open with sharing
// mode 0. POSIX has no such rule, so every open of a regular file through
// this layer takes an advisory lock on it: exclusive for sharing mode 0,
// shared otherwise, and an open whose lock is refused fails with
// ERROR_SHARING_VIOLATION. This keeps programs that use this layer (a second
// run of the wipe among them) from touching an open work file; programs that
// take no lock are not held back.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files_internal.h"
#include "platform/path_text.h"

static_assert(sizeof(off_t) == 8, "file positions beyond 2 GB need a 64-bit off_t");

namespace posix {
namespace {

constexpr mode_t WORK_FILE_MODE = S_IRUSR | S_IWUSR;
static_assert(WORK_FILE_MODE == 0600, "work files are the owner's alone");

bool IsMissing(int error) { return error == ENOENT; }

// Why an open or delete at `place` failed, in Windows terms.
DWORD OpenFailureCode(int error, const Location& place) {
    if (IsMissing(error)) return MissingPathCode(place);
    struct stat status;
    // O_NOFOLLOW refuses a link at the last component with ELOOP.
    if (error == ELOOP && fstatat(place.folder, place.path.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(status.st_mode))
        return ERROR_ACCESS_DENIED;
    return WindowsErrorFromErrno(error);
}

// Opens by the creation disposition, the two the program asks for: CREATE_NEW
// for its work files, OPEN_EXISTING for everything else. Never creates
// through a link, never truncates. CREATE_NEW fails on any entry at the name,
// a link, a FIFO or a folder as much as a file, and opens none of them.
int OpenByDisposition(const Location& place, int flags, DWORD disposition) {
    const char* path = place.path.c_str();
    switch (disposition) {
    case CREATE_NEW:
        return RetryInterrupted([&] { return openat(place.folder, path, flags | O_CREAT | O_EXCL, WORK_FILE_MODE); });
    case OPEN_EXISTING:
        return RetryInterrupted([&] { return openat(place.folder, path, flags); });
    default:
        errno = EINVAL;
        return -1;
    }
}

// An open that asks for no data (delete access, the attributes) opens the
// entry itself with O_PATH: nothing of a device, a FIFO or a file is opened,
// so another's entry is neither read nor woken, whatever it is.
constexpr DWORD DATA_ACCESS = GENERIC_READ | GENERIC_WRITE | FILE_READ_DATA | FILE_WRITE_DATA;

int AccessFlags(DWORD desiredAccess) {
    if ((desiredAccess & DATA_ACCESS) == 0) return O_PATH;
    bool reads = (desiredAccess & GENERIC_READ) != 0;
    bool writes = (desiredAccess & GENERIC_WRITE) != 0;
    if (reads && writes) return O_RDWR;
    return writes ? O_WRONLY : O_RDONLY;
}

HANDLE CloseAndFail(int fd, DWORD code) {
    close(fd);
    return FailWith(code, INVALID_HANDLE_VALUE);
}

// False when another opener holds the file against this one. File systems
// without locks cannot enforce sharing; the open goes ahead there.
bool TakeSharingLock(int fd, DWORD shareMode) {
    int operation = (shareMode == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB;
    return RetryInterrupted([&] { return flock(fd, operation); }) == 0 || errno != EWOULDBLOCK;
}

Handle* FileHandle(HANDLE file) {
    Handle* handle = LookupHandle(file);
    if (handle == nullptr || handle->kind != HandleKind::File || handle->fd < 0) return nullptr;
    return handle;
}

}  // namespace

HANDLE CreateDiskFile(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, DWORD creationDisposition,
                      DWORD flagsAndAttributes) {
    if (fileName == nullptr) return FailWith(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    if (HasWildcard(fileName)) return FailWith(ERROR_INVALID_NAME, INVALID_HANDLE_VALUE);
    Location place;
    if (!Locate(fileName, place)) return INVALID_HANDLE_VALUE;
    bool folderWanted = (flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) != 0;

    // O_NONBLOCK keeps a FIFO under a work file's name from stopping the
    // open until some reader comes; it is cleared again at once. A folder is
    // opened through a link to it, as Windows opens one, unless asked not to.
    int flags = AccessFlags(desiredAccess) | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
    if (!folderWanted || (flagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT)) flags |= O_NOFOLLOW;
    bool existed = creationDisposition != CREATE_NEW;
    int fd = OpenByDisposition(place, flags, creationDisposition);
    if (fd < 0) return FailWith(OpenFailureCode(errno, place), INVALID_HANDLE_VALUE);
    int statusFlags = fcntl(fd, F_GETFL);
    if (statusFlags != -1) fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK);

    struct stat status;
    if (fstat(fd, &status) != 0) return CloseAndFail(fd, WindowsErrorFromErrno(errno));
    if (S_ISDIR(status.st_mode) && folderWanted) {
        // Held from here to CloseHandle: what lies inside it is reached
        // through this descriptor from now on.
        HoldFolderAt(fd, fileName);
        SetLastError(ERROR_SUCCESS);
        return NewHandle(HandleKind::File, fd, true);
    }
    // Windows opens no directory as a file, and writes no read-only file,
    // whoever asks.
    if (S_ISDIR(status.st_mode)) return CloseAndFail(fd, ERROR_ACCESS_DENIED);
    if ((desiredAccess & GENERIC_WRITE) && existed && IsReadOnly(status))
        return CloseAndFail(fd, ERROR_ACCESS_DENIED);
    // Only regular files are locked: a device's lock belongs to its own
    // users (udev locks whole disks that way), and no work file is a device.
    bool pathOnly = (flags & O_PATH) != 0;
    if (S_ISREG(status.st_mode) && !pathOnly && !TakeSharingLock(fd, shareMode))
        return CloseAndFail(fd, ERROR_SHARING_VIOLATION);

    SetLastError(ERROR_SUCCESS);
    // The first new file of a held folder: the folder in which its files
    // will be checked before their deletes is made now, while there is room.
    if (!existed && place.folder != AT_FDCWD && place.path.find('/') == std::string::npos)
        PreparePrivateFolder(place.folder);
    HANDLE opened = NewHandle(HandleKind::File, fd, true);
    LookupHandle(opened)->openedIn = place.folder;
    LookupHandle(opened)->openedAs = place.path;
    return opened;
}

}  // namespace posix

using namespace posix;

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod) {
    Handle* handle = FileHandle(file);
    if (handle == nullptr) return FailWith(ERROR_INVALID_HANDLE, INVALID_SET_FILE_POINTER);
    int whence = moveMethod == FILE_BEGIN ? SEEK_SET : moveMethod == FILE_CURRENT ? SEEK_CUR : -1;
    if (whence < 0 || distanceHigh == nullptr) return FailWith(ERROR_INVALID_PARAMETER, INVALID_SET_FILE_POINTER);
    uint64_t bits = (uint64_t(static_cast<uint32_t>(*distanceHigh)) << 32) | static_cast<uint32_t>(distance);
    off_t position = lseek(handle->fd, static_cast<off_t>(bits), whence);
    if (position < 0) return FailFromErrno(errno, INVALID_SET_FILE_POINTER);
    *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(position) >> 32);
    DWORD low = static_cast<DWORD>(static_cast<uint64_t>(position) & 0xFFFFFFFFu);
    // A low part equal to the failure value is a success only by the last error.
    if (low == INVALID_SET_FILE_POINTER) SetLastError(ERROR_SUCCESS);
    return low;
}

BOOL SetEndOfFile(HANDLE file) {
    Handle* handle = FileHandle(file);
    if (handle == nullptr) return FailWith(ERROR_INVALID_HANDLE, FALSE);
    int statusFlags = fcntl(handle->fd, F_GETFL);
    if (statusFlags != -1 && (statusFlags & O_ACCMODE) == O_RDONLY) return FailWith(ERROR_ACCESS_DENIED, FALSE);
    off_t position = lseek(handle->fd, 0, SEEK_CUR);
    if (position < 0) return FailFromErrno(errno, FALSE);
    if (RetryInterrupted([&] { return ftruncate(handle->fd, position); }) != 0) return FailFromErrno(errno, FALSE);
    return TRUE;
}

// fsync: the file's data and the blocks that hold it are on the device when
// it returns. Until then a file system that allocates late (ext4, XFS, btrfs)
// may hold the data in memory only, and a file deleted in that state drops
// it unwritten. The file's pages are then clean, and the cache lets go of
// them: the program never reads a file it flushes, and the next work file's
// pages come from memory just freed rather than from memory the system has
// not touched for a while. Two work files of 2 GiB on a 4 GiB ext4 image, in
// 5 shuffled rounds: 3.62 s [2.73-5.14] wall and 1.83 s [1.56-2.84] CPU with
// the pages let go, 4.55 s [3.72-6.45] and 2.78 s [2.42-3.08] without. The
// hint changes nothing the program sees, so its answer is not judged.
BOOL FlushFileBuffers(HANDLE file) {
    Handle* handle = FileHandle(file);
    if (handle == nullptr) return FailWith(ERROR_INVALID_HANDLE, FALSE);
    if (RetryInterrupted([&] { return fsync(handle->fd); }) != 0) return FailFromErrno(errno, FALSE);
    if (int refused = TakeWritebackError(*handle)) return FailFromErrno(refused, FALSE);
    posix_fadvise(handle->fd, 0, 0, POSIX_FADV_DONTNEED);
    return TRUE;
}
