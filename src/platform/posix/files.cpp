// Disk files: the open of work files, positioning and truncation, deletion.
#include "posix_internal.h"

namespace posix {
HANDLE CreateDiskFile(LPCWSTR, DWORD, DWORD, DWORD, DWORD) { return FailWith(ERROR_CALL_NOT_IMPLEMENTED, INVALID_HANDLE_VALUE); }
}  // namespace posix

DWORD SetFilePointer(HANDLE, LONG, PLONG, DWORD) { return posix::FailWith(ERROR_CALL_NOT_IMPLEMENTED, INVALID_SET_FILE_POINTER); }
BOOL SetEndOfFile(HANDLE) { return posix::FailWith(ERROR_CALL_NOT_IMPLEMENTED, FALSE); }
DWORD GetFileAttributesW(LPCWSTR) { return posix::FailWith(ERROR_CALL_NOT_IMPLEMENTED, INVALID_FILE_ATTRIBUTES); }
BOOL DeleteFileW(LPCWSTR) { return posix::FailWith(ERROR_CALL_NOT_IMPLEMENTED, FALSE); }
HANDLE FindFirstFileW(LPCWSTR, WIN32_FIND_DATAW*) { return posix::FailWith(ERROR_CALL_NOT_IMPLEMENTED, INVALID_HANDLE_VALUE); }
BOOL FindNextFileW(HANDLE, WIN32_FIND_DATAW*) { return posix::FailWith(ERROR_CALL_NOT_IMPLEMENTED, FALSE); }
BOOL FindClose(HANDLE) { return posix::FailWith(ERROR_CALL_NOT_IMPLEMENTED, FALSE); }
BOOL GetDiskFreeSpaceA(LPCSTR, LPDWORD, LPDWORD, LPDWORD, LPDWORD) { return posix::FailWith(ERROR_CALL_NOT_IMPLEMENTED, FALSE); }
