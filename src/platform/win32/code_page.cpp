// Every text the program prints is bytes of the ANSI code page (a folder
// name among them), while a console shows bytes in its own output code page,
// the OEM one unless someone changed it: "été" in code page 1252 shows as
// "ÚtÚ" under 850. For the run the console shows the ANSI code page.
#include "platform/win32/code_page.h"

#include "platform/platform.h"

namespace {

// 0 while the console's code page is the user's own.
UINT usersCodePage = 0;

}  // namespace

void UseAnsiCodePageForOutput() {
    // No console (GetConsoleOutputCP fails), or one that shows the ANSI code
    // page already: nothing to change.
    UINT current = GetConsoleOutputCP();
    UINT ansi = GetACP();
    if (current == 0 || current == ansi) return;
    if (SetConsoleOutputCP(ansi)) usersCodePage = current;
}

void PutBackConsoleCodePage() {
    if (usersCodePage == 0) return;
    SetConsoleOutputCP(usersCodePage);
    usersCodePage = 0;
}
