/*
 * Serialises guarded system calls and turns the last-error codes they leave into the program's
 * small error numbers. EnterGuardedCall takes one process-wide lock and LeaveGuardedCall releases
 * it, so they must be paired, and a guarded call nested in another would spin forever. Translation
 * runs after the release and needs no lock, as its table is built at compile time.
 */
#include "console/guard.h"

#include "console/process.h"

namespace {

SpinLock systemCallLock;

// System codes 1 to 39 by the error number they become. 87 and 112 have
// their own numbers; every other code of 40 or more becomes 75.
struct CodeGroup {
    uint8_t number;
    DWORD codes[10];
    // Unused places in codes are zero; the count keeps them from giving code 0 a number.
    int count;
};
constexpr CodeGroup SMALL_CODE_GROUPS[] = {
    {7, {8, 14}, 2},
    {51, {6, 11, 12, 13, 22, 24}, 6},
    {53, {2, 18}, 2},
    {61, {39}, 1},
    {62, {38}, 1},
    {67, {4}, 1},
    {68, {15, 20}, 2},
    {70, {5, 19, 32, 33, 36}, 5},
    {71, {21}, 1},
    {72, {23, 25, 26, 27, 28, 29, 30, 31, 34, 35}, 10},
    {74, {17}, 1},
    {75, {1, 16, 37}, 3},
    {76, {3}, 1},
    {241, {7, 9, 10}, 3},
};
constexpr DWORD SMALL_CODE_LIMIT = 40;

struct SmallCodeTable {
    uint8_t number[SMALL_CODE_LIMIT];
};

constexpr SmallCodeTable BuildSmallCodeTable() {
    SmallCodeTable table{};
    for (const CodeGroup& group : SMALL_CODE_GROUPS)
        for (int i = 0; i < group.count; ++i) table.number[group.codes[i]] = group.number;
    return table;
}
constexpr SmallCodeTable SMALL_CODES = BuildSmallCodeTable();

constexpr bool EveryCodeMapped() {
    for (DWORD code = 1; code < SMALL_CODE_LIMIT; ++code)
        if (SMALL_CODES.number[code] == 0) return false;
    return true;
}
static_assert(EveryCodeMapped(), "every system code from 1 to 39 has an error number");

constexpr UINT QUIET_ERROR_MODE = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;
static_assert(QUIET_ERROR_MODE == 0x8001, "no critical-error or open-file boxes");

}  // namespace

// Code 0 would come out as 75, so success must be sorted out beforehand. Code 5 gives 70, from the
// table.
uint8_t TranslateSystemError(DWORD systemCode) {
    if (systemCode >= 1 && systemCode < SMALL_CODE_LIMIT) return SMALL_CODES.number[systemCode];
    if (systemCode == ERROR_INVALID_PARAMETER) return 5;
    if (systemCode == ERROR_DISK_FULL) return ERR_SHORT_WRITE;
    return 75;
}

void RecordError(ErrorSlot& slot, uint8_t number) {
    // System codes 7, 9 and 10 translate to 241, so recording one ends the process here.
    if (number >= ERR_FATAL_FIRST) FatalExit();
    slot.number = number;
}

void AcquireSpinLock(SpinLock& lock) {
    while (lock.held.exchange(true, std::memory_order_acquire)) {
    }
}

void ReleaseSpinLock(SpinLock& lock) { lock.held.store(false, std::memory_order_release); }

GuardFrame EnterGuardedCall() {
    AcquireSpinLock(systemCallLock);
    GuardFrame frame;
    frame.previousErrorMode = SetErrorMode(QUIET_ERROR_MODE);
    SetLastError(0);
    return frame;
}

DWORD LeaveGuardedCall(const GuardFrame& frame) {
    // Read before SetErrorMode can change it. The error mode is process-wide, so it goes back
    // before the lock opens; otherwise another thread could save the quiet mode as its previous
    // one.
    DWORD code = GetLastError();
    SetErrorMode(frame.previousErrorMode);
    ReleaseSpinLock(systemCallLock);
    return code;
}
