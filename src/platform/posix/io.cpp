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

namespace {

// A large buffer reaches the system as writes of at most one piece, each
// ending on a multiple of the piece size in the file, so that the kernel
// copies it into the page cache in blocks it handles fastest. PIECE_FIGURES
constexpr DWORD WRITE_PIECE_BYTES = 1u << 20;
static_assert(WRITE_PIECE_BYTES % 4096 == 0, "a piece is whole pages");

// How much of the rest (LEFT bytes) goes in one write at file offset
// POSITION: up to the end of the piece that holds POSITION.
DWORD PieceAt(off_t position, DWORD left) {
    DWORD room = WRITE_PIECE_BYTES - static_cast<DWORD>(position % WRITE_PIECE_BYTES);
    return left < room ? left : room;
}

}  // namespace

// Hands the whole buffer to the system, in pieces (above). write() may store
// less than asked (a signal, a pipe's capacity, the last blocks of a volume),
// so it is called again for the rest until all of it is stored or the system
// refuses; the count of bytes that did reach the file is reported either way.
// A write that stores nothing without an error means the device takes no
// more: a full disk. A buffer of at most one piece goes in one write wherever
// it starts (every text, a small work file); a descriptor with no position (a
// pipe, a terminal) is cut from where the buffer begins.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, OVERLAPPED*) {
    if (bytesWritten != nullptr) *bytesWritten = 0;
    Handle* handle = LookupHandle(file);
    if (handle == nullptr || handle->kind == HandleKind::Search) return FailWith(ERROR_INVALID_HANDLE, FALSE);
    const char* bytes = static_cast<const char*>(buffer);
    off_t position = bytesToWrite > WRITE_PIECE_BYTES ? lseek(handle->fd, 0, SEEK_CUR) : 0;
    if (position < 0) position = 0;
    DWORD done = 0;
    while (done < bytesToWrite) {
        ssize_t n = write(handle->fd, bytes + done, PieceAt(position, bytesToWrite - done));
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
        position += n;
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
    ForgetFolder(handle->fd);
    int result = close(handle->fd);
    int error = errno;
    FreeHandle(object);
    // Linux releases the descriptor even when close reports an error.
    return result == 0 ? TRUE : FailFromErrno(error, FALSE);
}
