// Stop requests: SIGTERM, SIGHUP, SIGINT and SIGQUIT.
//
// SIGTERM is how kill, timeout, systemd and a shut-down ask a program to
// stop, and SIGHUP comes when the terminal goes away. SIGINT and SIGQUIT are
// the terminal's Ctrl+C and Ctrl+\, the keys a user presses to stop a
// program. Ended at once, a run would leave the volume full of work files; so
// the signal only records the request, the fill stops after the write in
// progress as on Escape, the restore runs to its end (a second signal changes
// nothing; SIGKILL still ends it), and the process then ends by the first
// signal (EndProcess), so that its parent sees what ended it (130 in a shell
// for Ctrl+C). A signal the parent set to be ignored stays ignored: nohup and
// trap '' HUP ask for a run that SIGHUP does not stop, and a shell starts the
// background jobs of a script with SIGINT and SIGQUIT ignored, as the keys
// are meant for the jobs in the foreground.
#include "platform/unix/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "platform/console.h"

namespace native {
namespace {

constexpr int STOP_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

volatile sig_atomic_t stopSignal = 0;

void OnStopSignal(int signal) {
    if (stopSignal == 0) stopSignal = signal;
}

bool IgnoredAtStart(int signal) {
    struct sigaction current;
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

void InstallStopSignals() {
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

void EndByPendingStopSignal() {
    int signal = stopSignal;
    if (signal == 0) return;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    action.sa_handler = SIG_DFL;
    sigaction(signal, &action, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal);
    // Only where the default action of the signal did not end the process.
    _exit(128 + signal);
}

}  // namespace native

bool StopWasAsked() { return native::PendingStopSignal() != 0; }
