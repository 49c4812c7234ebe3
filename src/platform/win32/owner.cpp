// Owners on Windows: never told. A file's owner is in its security
// descriptor, which none of the calls the program makes reads, so every
// entry counts as the user's own.
#include "platform/win32/win32.h"

BOOL OwnedByAnotherUser(LPCWSTR) { return FALSE; }
