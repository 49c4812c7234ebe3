#include "posix_internal.h"

int WideCharToMultiByte(UINT, DWORD, LPCWSTR, int, LPSTR, int, LPCSTR, LPBOOL) { return 0; }
int MultiByteToWideChar(UINT, DWORD, LPCSTR, int, LPWSTR, int) { return 0; }
DWORD CharUpperBuffW(LPWSTR, DWORD length) { return length; }
DWORD GetCurrentDirectoryW(DWORD, LPWSTR) { return 0; }
