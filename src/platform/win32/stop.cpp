// Stop requests on Windows: there are none. A console program learns of a
// closed window, a log-off or a shut-down only through its control handler,
// and the system ends it a few seconds later whatever it does; the program
// leaves those to the system.
#include "platform/platform.h"

BOOL StopRequested() { return FALSE; }
