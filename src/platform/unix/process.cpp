// The process's start and its ends.
#include "platform/process.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/unix/standard_descriptors.h"
#include "platform/unix/stop_signals.h"
#include "platform/unix/terminal.h"

namespace {

// Writing to a closed pipe is then a failed write, and never kills a run in
// the middle of a fill. A file-size limit would otherwise kill the process
// in the middle of a work file and skip the restore; ignored, the write
// fails with EFBIG, which is a full disk to the program.
constexpr int IGNORED_SIGNALS[] = {SIGPIPE, SIGXFSZ};

void IgnoreSignals() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    action.sa_handler = SIG_IGN;
    for (int signal : IGNORED_SIGNALS) sigaction(signal, &action, nullptr);
}

}  // namespace

// The standard descriptors come first, before anything opens a file; the
// handlers before the terminal is taken, so that no stop can leave it taken.
ProcessStart StartProcess(int argumentCount, char** arguments) {
    native::OpenMissingStandardDescriptors();
    IgnoreSignals();
    native::InstallStopSignals();
    native::InstallJobControl();
    native::OpenTerminal();
    ProcessStart start;
    for (int i = 1; i < argumentCount; ++i) start.arguments.emplace_back(arguments[i]);
    return start;
}

void EndProcess(int32_t exitCode, bool byStopSignal) {
    native::PutBackTerminal();
    if (byStopSignal) native::EndByPendingStopSignal();
    std::exit(exitCode & 0xFF);
}

// The terminal is the user's, and is put back even here; nothing else is.
void EndProcessAtOnce() {
    native::PutBackTerminal();
    _exit(EXIT_FATAL);
}
