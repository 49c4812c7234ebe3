#include "posix_internal.h"

BOOL PeekConsoleInputW(HANDLE, INPUT_RECORD*, DWORD, LPDWORD eventsRead) {
    *eventsRead = 0;
    return posix::FailWith(ERROR_INVALID_HANDLE, FALSE);
}

BOOL ReadConsoleInputW(HANDLE, INPUT_RECORD*, DWORD, LPDWORD eventsRead) {
    *eventsRead = 0;
    return posix::FailWith(ERROR_INVALID_HANDLE, FALSE);
}
