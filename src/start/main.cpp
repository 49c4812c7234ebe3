// The executable's entry point, the same on every system: what a system
// does before the program's first step is behind StartProcess.
#include "start/process.h"

int main(int argc, char** argv) { ProcessEntry(argc, argv); }
