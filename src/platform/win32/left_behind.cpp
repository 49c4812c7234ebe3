// What the deletes left behind on Windows: nothing. A delete there goes
// through the handle of the very file, in place.
#include "platform/win32/win32.h"

BOOL LeftBehind(DWORD, LPWSTR, DWORD, LPWSTR, DWORD, BOOL*) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
}
