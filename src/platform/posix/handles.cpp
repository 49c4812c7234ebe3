/*
 * A handle is the address of a heap record, which is made, looked up and freed here.
 */
#include <unistd.h>

#include "posix_internal.h"

namespace posix {

HANDLE NewHandle(HandleKind kind, int fd, bool ownsFd) {
    Handle* handle = new Handle{kind, fd, ownsFd, nullptr, AT_FDCWD, {}};
    return handle;
}

Handle* LookupHandle(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
    return static_cast<Handle*>(handle);
}

// CloseHandle and FindClose release the descriptor or search state before calling this.
void FreeHandle(HANDLE handle) { delete static_cast<Handle*>(handle); }

}  // namespace posix
