// The process's first steps on POSIX systems, before any of the program's.
#include "posix_internal.h"

void PrepareProcess(int argc, char** argv) {
    posix::OpenMissingStandardDescriptors();
    posix::SetCommandLineArguments(argc, argv);
    posix::InstallSignalHandling();
    posix::InstallJobControlHandling();
}
