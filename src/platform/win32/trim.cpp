// Windows offers a program no trim of a volume's free space: the system's
// own drive optimizer does that on its schedule, for SSDs and thin disks it
// knows of. So the wipe trims nothing there, and says nothing about it.
#include "platform/win32/win32.h"

BOOL TrimFreeSpace(LPCWSTR, uint64_t* trimmedBytes) {
    if (trimmedBytes != nullptr) *trimmedBytes = 0;
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}
