// Stop requests: SIGTERM and SIGHUP, and the signal of a Ctrl+C or a
// Ctrl+Break (SIGQUIT) that the control handler turned into a stop.
//
// SIGTERM is how kill, timeout, systemd and a shut-down ask a program to
// stop, and SIGHUP comes when the terminal goes away. Ended at once, a run
// would leave the volume full of work files; so the signal only records the
// request, the fill stops after the write in progress as on Escape, the
// restore runs to its end (a second signal changes nothing; SIGKILL still
// ends it), and ExitProcess then ends the process by the first signal. A
// signal the parent set to be ignored (nohup, trap '' HUP) stays ignored.
#include <signal.h>

#include <cstring>

#include "posix_internal.h"

namespace posix {
namespace {

constexpr int STOP_SIGNALS[] = {SIGTERM, SIGHUP};

volatile sig_atomic_t stopSignal = 0;

void OnStopSignal(int signal) {
    if (stopSignal == 0) stopSignal = signal;
}

}  // namespace

bool IgnoredAtStart(int signal) {
    struct sigaction current;
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void NoteStopSignal(int signal) {
    if (stopSignal == 0) stopSignal = signal;
}

void InstallStopRequests() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    for (int signal : STOP_SIGNALS) sigaddset(&action.sa_mask, signal);
    action.sa_handler = OnStopSignal;
    action.sa_flags = SA_RESTART;
    for (int signal : STOP_SIGNALS)
        if (!IgnoredAtStart(signal)) sigaction(signal, &action, nullptr);
}

int PendingStopSignal() { return stopSignal; }

}  // namespace posix

BOOL StopRequested() { return posix::PendingStopSignal() != 0 ? TRUE : FALSE; }
