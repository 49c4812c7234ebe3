#include "fake_internal.h"

namespace fake {
namespace {
std::u16string currentDirectory = u"C:\\";
}
void ResetText() { currentDirectory = u"C:\\"; }
void SetCurrentDirectory(const std::u16string& path) { currentDirectory = path; }
const std::u16string& CurrentDirectoryPath() { return currentDirectory; }
}  // namespace fake

int WideCharToMultiByte(UINT, DWORD, LPCWSTR, int, LPSTR, int, LPCSTR, LPBOOL) { return 0; }
int MultiByteToWideChar(UINT, DWORD, LPCSTR, int, LPWSTR, int) { return 0; }
DWORD CharUpperBuffW(LPWSTR, DWORD length) { return length; }
DWORD GetCurrentDirectoryW(DWORD, LPWSTR) { return 0; }
