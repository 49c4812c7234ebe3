// The executable's entry point on Windows: the system has set up the process,
// its console and its command line already.
#include "start/process.h"

int main() { ProcessEntry(); }
