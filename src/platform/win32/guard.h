// The Windows backend's one failure model.
//
// Nothing throws. Every system call goes through GuardedSystemCall, which
// judges the call by its own result: each call names the value it returns on
// failure (FALSE, INVALID_HANDLE_VALUE, 0 for a length, ...), and the last
// error is read only when the result is that value, to tell the caller why.
// A call that succeeded and left a last error behind has succeeded. A failed
// call whose last error says that the process's own storage is damaged ends
// the process at once, with exit code 255.
#pragma once

#include <utility>

#include "platform/platform.h"

// The outcome of one guarded system call.
template <typename Value>
struct Guarded {
    Value value;       // the function's own result
    bool failed;       // the result is the call's failure value
    DWORD systemCode;  // the last error the failed call left; 0 after a success
};

struct GuardFrame {
    UINT previousErrorMode;
};
GuardFrame EnterGuardedCall();
// The last error when the call failed, else 0; ends the process for the
// codes of damaged storage.
DWORD LeaveGuardedCall(const GuardFrame& frame, bool failed);

// Makes one system call with the system's critical-error boxes off and the
// last error cleared before it. The program's arithmetic is its own software
// (text/extended.h) and uses no floating-point unit, so there is no
// floating-point state for a system call to change.
template <typename Call>
auto GuardedSystemCall(Call&& call, decltype(call()) failure) -> Guarded<decltype(call())> {
    GuardFrame frame = EnterGuardedCall();
    auto value = std::forward<Call>(call)();
    bool failed = value == failure;
    DWORD code = LeaveGuardedCall(frame, failed);
    return Guarded<decltype(call())>{value, failed, code};
}
