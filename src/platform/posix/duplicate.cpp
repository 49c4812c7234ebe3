// DuplicateHandle within the process: a second handle of an open file on a
// descriptor of its own, which knows where the file was opened as the first
// one does.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "posix_internal.h"

using namespace posix;

namespace {

// What GetCurrentProcess gives, as on Windows: a pseudo-handle, never a
// handle of the table.
HANDLE const CURRENT_PROCESS = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

}  // namespace

HANDLE GetCurrentProcess() { return CURRENT_PROCESS; }

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target, DWORD,
                     BOOL inheritHandle, DWORD options) {
    if (target != nullptr) *target = INVALID_HANDLE_VALUE;
    if (sourceProcess != CURRENT_PROCESS || targetProcess != CURRENT_PROCESS || target == nullptr ||
        !(options & DUPLICATE_SAME_ACCESS))
        return FailWith(ERROR_INVALID_PARAMETER, FALSE);
    Handle* handle = LookupHandle(source);
    if (handle == nullptr || handle->kind != HandleKind::File || handle->fd < 0 || !handle->ownsFd)
        return FailWith(ERROR_INVALID_HANDLE, FALSE);
    int fd = fcntl(handle->fd, inheritHandle ? F_DUPFD : F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return FailFromErrno(errno, FALSE);
    HANDLE copy = NewHandle(HandleKind::File, fd, true);
    LookupHandle(copy)->openedIn = handle->openedIn;
    LookupHandle(copy)->openedAs = handle->openedAs;
    *target = copy;
    return TRUE;
}
