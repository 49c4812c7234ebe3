// Stop requests on Windows: there are none, and no signal to end by. A
// console program learns of Ctrl+C and Ctrl+Break through its control
// handler, which asks for the stop itself; of a closed window, a log-off or
// a shut-down too, and the system ends it a few seconds later whatever it
// does: the program leaves those to the system.
#include "platform/win32/win32.h"

BOOL StopRequested() { return FALSE; }
void EndByStopSignal() {}
