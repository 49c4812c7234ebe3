// The console's output code page. The layer hands bytes to the terminal as
// they are, and both the ANSI code page and a terminal's usual encoding are
// UTF-8, so the code page is UTF-8 and no other can be chosen.
#include "posix_internal.h"

using namespace posix;

UINT GetConsoleOutputCP() { return CP_UTF8; }

BOOL SetConsoleOutputCP(UINT codePage) {
    if (codePage != CP_UTF8) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
    return TRUE;
}
