// The calls that reach files, the standard streams and the terminal alike.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "posix_internal.h"

using namespace posix;

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES*,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
    if (fileName != nullptr && std::u16string(fileName) == u"CONIN$") return OpenConsoleInput();
    return CreateDiskFile(fileName, desiredAccess, shareMode, creationDisposition, flagsAndAttributes);
}

DWORD GetFileType(HANDLE file) {
    Handle* handle = LookupHandle(file);
    if (handle == nullptr || handle->kind == HandleKind::Search) return FailWith(ERROR_INVALID_HANDLE, FILE_TYPE_UNKNOWN);
    struct stat status;
    if (fstat(handle->fd, &status) != 0) return FailFromErrno(errno, FILE_TYPE_UNKNOWN);
    if (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) return FILE_TYPE_DISK;
    if (S_ISCHR(status.st_mode)) return FILE_TYPE_CHAR;
    if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) return FILE_TYPE_PIPE;
    return FILE_TYPE_UNKNOWN;
}

// Hands the whole buffer to the system. write() may store less than asked
// (a signal, a pipe's capacity, the last blocks of a volume), so it is called
// again for the rest until all of it is stored or the system refuses; the
// count of bytes that did reach the file is reported either way. A write that
// stores nothing without an error means the device takes no more: a full disk.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, OVERLAPPED*) {
    if (bytesWritten != nullptr) *bytesWritten = 0;
    Handle* handle = LookupHandle(file);
    if (handle == nullptr || handle->kind == HandleKind::Search) return FailWith(ERROR_INVALID_HANDLE, FALSE);
    const char* bytes = static_cast<const char*>(buffer);
    DWORD done = 0;
    while (done < bytesToWrite) {
        ssize_t n = write(handle->fd, bytes + done, bytesToWrite - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (bytesWritten != nullptr) *bytesWritten = done;
            return FailFromErrno(errno, FALSE);
        }
        if (n == 0) {
            if (bytesWritten != nullptr) *bytesWritten = done;
            return FailWith(ERROR_DISK_FULL, FALSE);
        }
        done += static_cast<DWORD>(n);
    }
    if (bytesWritten != nullptr) *bytesWritten = done;
    return TRUE;
}

BOOL CloseHandle(HANDLE object) {
    Handle* handle = LookupHandle(object);
    if (handle == nullptr || handle->kind == HandleKind::Search) return FailWith(ERROR_INVALID_HANDLE, FALSE);
    if (!handle->ownsFd) {
        // A standard stream: Windows closes it, and so do we, once.
        if (handle->fd < 0) return FailWith(ERROR_INVALID_HANDLE, FALSE);
        int fd = handle->fd;
        handle->fd = -1;
        return close(fd) == 0 ? TRUE : FailFromErrno(errno, FALSE);
    }
    ForgetTerminal(handle->fd);
    ReleasePrivateFolder(handle->fd);
    ForgetFolder(handle->fd);
    int result = close(handle->fd);
    int error = errno;
    FreeHandle(object);
    // Linux releases the descriptor even when close reports an error.
    return result == 0 ? TRUE : FailFromErrno(error, FALSE);
}
