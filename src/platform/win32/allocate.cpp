// Windows sets no stretch aside for a small file beyond the clusters it
// takes (NTFS keeps one inside its file record), so there is nothing to ask.
#include "platform/win32/win32.h"

BOOL AllocateSmallFile(HANDLE, uint64_t) {
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
