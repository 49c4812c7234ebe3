// The write position of an open work file, and its end set there.
#include "platform/win32/guard.h"
#include "platform/win32/fault.h"
#include "platform/win32/work_file_handle.h"

namespace {

// SetFilePointer's failure value is also the low half of a valid position:
// only a last error tells a failure.
bool MoveFailed(const Guarded<DWORD>& moved) { return moved.failed && moved.systemCode != ERROR_SUCCESS; }

}  // namespace

FilePosition WritePosition(WorkFileRef file) {
    HANDLE handle = HandleOfRef(file);
    LONG high = 0;
    auto at = GuardedSystemCall([&] { return SetFilePointer(handle, 0, &high, FILE_CURRENT); },
                                INVALID_SET_FILE_POINTER);
    if (MoveFailed(at)) return FilePosition{FaultOfSystemCode(at.systemCode), -1};
    return FilePosition{
        Fault::None, static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | at.value)};
}

Fault SetWorkFileEnd(WorkFileRef file, int64_t at) {
    HANDLE handle = HandleOfRef(file);
    LONG high = static_cast<LONG>(static_cast<uint64_t>(at) >> 32);
    auto moved = GuardedSystemCall(
        [&] { return SetFilePointer(handle, static_cast<LONG>(at & 0xFFFFFFFF), &high, FILE_BEGIN); },
        INVALID_SET_FILE_POINTER);
    if (MoveFailed(moved)) return FaultOfSystemCode(moved.systemCode);
    auto ended = GuardedSystemCall([&] { return SetEndOfFile(handle); }, FALSE);
    return ended.failed ? FaultOfSystemCode(ended.systemCode) : Fault::None;
}
