// The fatal end of the process.
#include "base/fatal_exit.h"

#include "base/code_page.h"

void FatalExit() {
    PutBackConsoleCodePage();
    ExitProcess(EXIT_FATAL);
}
