// The guard frame around each system call, and the end it leads to when
// the process's own storage is damaged.
#include "platform/win32/guard.h"

#include "platform/process.h"

namespace {

// The system codes that say the process's own storage is damaged (its
// control blocks destroyed, a block address invalid, its environment bad):
// nothing the process does after them can be trusted.
constexpr DWORD DAMAGED_STORAGE_CODES[] = {7, 9, 10};

bool StorageDamaged(DWORD code) {
    for (DWORD damaged : DAMAGED_STORAGE_CODES)
        if (code == damaged) return true;
    return false;
}

constexpr UINT QUIET_ERROR_MODE = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;
static_assert(QUIET_ERROR_MODE == 0x8001, "no critical-error or open-file boxes");

}  // namespace

GuardFrame EnterGuardedCall() {
    GuardFrame frame;
    frame.previousErrorMode = SetErrorMode(QUIET_ERROR_MODE);
    SetLastError(0);
    return frame;
}

DWORD LeaveGuardedCall(const GuardFrame& frame, bool failed) {
    DWORD code = failed ? GetLastError() : 0;
    SetErrorMode(frame.previousErrorMode);
    if (failed && StorageDamaged(code)) EndProcessAtOnce();
    return code;
}
