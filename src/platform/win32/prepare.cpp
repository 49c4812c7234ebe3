// The process's first steps on Windows: none. The system has set up the
// process, its console and its command line already.
#include "platform/platform.h"

void PrepareProcess(int, char**) {}
