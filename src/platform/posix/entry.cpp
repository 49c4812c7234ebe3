// The executable's entry point on POSIX systems.
#include "start/process.h"
#include "posix_internal.h"

int main(int argc, char** argv) {
    posix::OpenMissingStandardDescriptors();
    posix::SetCommandLineArguments(argc, argv);
    posix::InstallSignalHandling();
    posix::InstallJobControlHandling();
    ProcessEntry();
}
