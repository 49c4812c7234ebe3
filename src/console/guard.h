// The program's one failure model.
//
// Nothing throws. An operation that fails stores a small error number in the
// ErrorSlot of the routine it ran for and returns normally; the caller goes on
// with its next statement. Only numbers of 241 and above end the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "platform/platform.h"

// One per routine; 0 until an operation fails on the routine's behalf.
struct ErrorSlot {
    uint8_t number;
};

// Error numbers the program's own operations record besides the translated ones.
constexpr uint8_t ERR_OUT_OF_MEMORY = 7;
constexpr uint8_t ERR_FILE_NOT_OPEN = 52;
constexpr uint8_t ERR_NO_MATCH = 53;
constexpr uint8_t ERR_FILE_ALREADY_OPEN = 55;
constexpr uint8_t ERR_SHORT_WRITE_DEVICE = 57;
constexpr uint8_t ERR_SHORT_WRITE = 61;
constexpr uint8_t ERR_BAD_PATH = 64;
constexpr uint8_t ERR_FATAL_FIRST = 241;

uint8_t TranslateSystemError(DWORD systemCode);

// Stores the number in the slot, or ends the process at once (exit code 255)
// for 241 and above.
void RecordError(ErrorSlot& slot, uint8_t number);

// A spin lock taken by an atomic exchange and tried again at once while held.
struct SpinLock {
    std::atomic<bool> held{false};
};
void AcquireSpinLock(SpinLock& lock);
void ReleaseSpinLock(SpinLock& lock);

// The outcome of one guarded system call: the function's own result, the
// last-error code it left, and the error number that code translates to
// (0 when the code was 0, which is the only thing that counts as success).
template <typename Value>
struct Guarded {
    Value value;
    DWORD systemCode;
    uint8_t errorNumber;
    bool Failed() const { return systemCode != 0; }
};

struct GuardFrame {
    UINT previousErrorMode;
};
GuardFrame EnterGuardedCall();
DWORD LeaveGuardedCall(const GuardFrame& frame);

// Makes one system call with the system-call lock held, the system's
// critical-error boxes off, and the last error cleared before and read after.
// The program's arithmetic is its own software (text/extended.h) and uses no
// floating-point unit, so there is no floating-point state for a system call
// to change.
template <typename Call>
auto GuardedSystemCall(Call&& call) -> Guarded<decltype(call())> {
    GuardFrame frame = EnterGuardedCall();
    auto value = std::forward<Call>(call)();
    DWORD code = LeaveGuardedCall(frame);
    return Guarded<decltype(call())>{value, code, code == 0 ? uint8_t{0} : TranslateSystemError(code)};
}
