// Giving back the end of an open work file.
//
// Only a file in the table can be shortened, and the table holds only files
// the run created itself (OpenForOutput makes them new or not at all): the
// file is reached through the handle of that open, never by its name, which
// another program could have taken over since.
#include "files/file_table.h"

namespace {

// The write position, which is the file's end after sequential writing; -1
// when the system cannot tell.
int64_t EndOf(HANDLE handle) {
    LONG high = 0;
    auto at = GuardedSystemCall([&] { return SetFilePointer(handle, 0, &high, FILE_CURRENT); });
    if (at.Failed()) return -1;
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | at.value);
}

}  // namespace

int64_t ShortenFile(ErrorSlot& slot, FileNumber number, int64_t bytes) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (!LookUpDiskFile(number, handle) || bytes < 0) return 0;
    int64_t end = EndOf(handle);
    if (end < 0) return 0;
    int64_t kept = end > bytes ? end - bytes : 0;
    LONG high = static_cast<LONG>(static_cast<uint64_t>(kept) >> 32);
    auto moved = GuardedSystemCall(
        [&] { return SetFilePointer(handle, static_cast<LONG>(kept & 0xFFFFFFFF), &high, FILE_BEGIN); });
    if (moved.Failed()) {
        RecordError(slot, moved.errorNumber);
        return 0;
    }
    auto cut = GuardedSystemCall([&] { return SetEndOfFile(handle); });
    if (cut.Failed()) {
        RecordError(slot, cut.errorNumber);
        return 0;
    }
    return end - kept;
}
