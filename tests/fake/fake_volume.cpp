// The fake volume of drive C:.
#include "fake_internal.h"

namespace fake {
namespace {
std::vector<FileWrite> fileWrites;
}  // namespace

void ResetVolume() { fileWrites.clear(); }
HANDLE CreateDiskFile(LPCWSTR, DWORD, DWORD, DWORD) { return Fail(ERROR_CALL_NOT_IMPLEMENTED, INVALID_HANDLE_VALUE); }
BOOL WriteDiskFile(Handle&, const void*, DWORD, LPDWORD) { return Fail(ERROR_CALL_NOT_IMPLEMENTED, FALSE); }
BOOL CloseDiskFile(Handle&) { return TRUE; }

void SetVolume(DWORD, DWORD, uint64_t, uint64_t) {}
uint64_t FreeClusters() { return 0; }
void AddFolder(const std::u16string&) {}
void AddFile(const std::u16string&, uint64_t, DWORD) {}
void SetAttributes(const std::u16string&, DWORD) {}
void RemoveEntry(const std::u16string&) {}
bool Exists(const std::u16string&) { return false; }
uint64_t FileSize(const std::u16string&) { return 0; }
bool OnlyZeros(const std::u16string&) { return true; }
std::map<std::u16string, uint64_t> FilesIn(const std::u16string&) { return {}; }
const std::vector<FileWrite>& FileWrites() { return fileWrites; }
void SetFileWriteHook(std::function<void(const FileWrite& write)>) {}

}  // namespace fake

using namespace fake;

DWORD SetFilePointer(HANDLE, LONG, PLONG, DWORD) { return Fail(ERROR_CALL_NOT_IMPLEMENTED, INVALID_SET_FILE_POINTER); }
BOOL SetEndOfFile(HANDLE) { return Fail(ERROR_CALL_NOT_IMPLEMENTED, FALSE); }
DWORD GetFileAttributesW(LPCWSTR) { return Fail(ERROR_CALL_NOT_IMPLEMENTED, INVALID_FILE_ATTRIBUTES); }
BOOL DeleteFileW(LPCWSTR) { return Fail(ERROR_CALL_NOT_IMPLEMENTED, FALSE); }
HANDLE FindFirstFileW(LPCWSTR, WIN32_FIND_DATAW*) { return Fail(ERROR_CALL_NOT_IMPLEMENTED, INVALID_HANDLE_VALUE); }
BOOL FindNextFileW(HANDLE, WIN32_FIND_DATAW*) { return Fail(ERROR_CALL_NOT_IMPLEMENTED, FALSE); }
BOOL FindClose(HANDLE) { return Fail(ERROR_CALL_NOT_IMPLEMENTED, FALSE); }
BOOL GetDiskFreeSpaceA(LPCSTR, LPDWORD, LPDWORD, LPDWORD, LPDWORD) { return Fail(ERROR_CALL_NOT_IMPLEMENTED, FALSE); }
