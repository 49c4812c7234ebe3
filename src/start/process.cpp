// What runs before and after the wipe, and every orderly way the process
// ends.
#include "start/process.h"

#include <new>

#include "driver/exit_codes.h"
#include "driver/wipe.h"
#include "offline/offline_wipe.h"
#include "platform/process.h"
#include "text/text.h"

namespace {

// Text operations allocate; when even a small text cannot be had, the
// process ends as a start-up storage failure does.
int32_t RunWipeMain() {
    try {
        // A block device or an image file is wiped offline, where the
        // system offers that (the Linux build); anything else online.
        return ArgumentNamesOfflineVolume() ? OfflineWipeMain() : WipeMain();
    } catch (const std::bad_alloc&) {
        EndProcessAtOnce();
    }
}

}  // namespace

void ProcessEntry(int argumentCount, char** arguments) {
    ProcessStart start = StartProcess(argumentCount, arguments);
    UseCommandLine(start.commandLine);
    UseArguments(start.arguments);

    int32_t exitCode = RunWipeMain();

    // A run that stopped as a signal asked, or that ended well after the ask,
    // ends by that signal, where the system has them; a failure code tells
    // the parent more (work files left behind, zeros the device refused)
    // and is kept.
    EndProcess(exitCode, exitCode == EXIT_DONE || exitCode == EXIT_STOPPED);
}
