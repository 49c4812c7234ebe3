// Folder paths of the system's own form on Windows: there are none beyond
// the drive paths, which the program reads by their drive letter.
#include "platform/platform.h"

BOOL IsSystemFolderPath(LPCWSTR) { return FALSE; }

BOOL EnterSystemFolder(LPCWSTR) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}
