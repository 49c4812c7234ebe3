// Giving back the end of an open work file.
//
// Only a file in the table can be shortened, and the table holds only files
// the run created itself (OpenForOutput makes them new or not at all): the
// file is reached through the handle of that open, never by its name, which
// another program could have taken over since.
#include "files/file_table.h"

namespace {

// SetFilePointer's failure value is also the low half of a valid position:
// only a last error tells a failure.
bool MoveFailed(const Guarded<DWORD>& moved) { return moved.failed && moved.systemCode != ERROR_SUCCESS; }

// The write position, which is the file's end after sequential writing; -1
// when the system cannot tell.
int64_t EndOf(HANDLE handle) {
    LONG high = 0;
    auto at = GuardedSystemCall([&] { return SetFilePointer(handle, 0, &high, FILE_CURRENT); },
                                INVALID_SET_FILE_POINTER);
    if (MoveFailed(at)) return -1;
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | at.value);
}

}  // namespace

int64_t ShortenFile(FileNumber number, int64_t bytes) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (!LookUpDiskFile(number, handle) || bytes < 0) return 0;
    int64_t end = EndOf(handle);
    if (end < 0) return 0;
    int64_t kept = end > bytes ? end - bytes : 0;
    LONG high = static_cast<LONG>(static_cast<uint64_t>(kept) >> 32);
    auto moved = GuardedSystemCall(
        [&] { return SetFilePointer(handle, static_cast<LONG>(kept & 0xFFFFFFFF), &high, FILE_BEGIN); },
        INVALID_SET_FILE_POINTER);
    if (MoveFailed(moved)) return 0;
    if (GuardedSystemCall([&] { return SetEndOfFile(handle); }, FALSE).failed) return 0;
    return end - kept;
}
