// The controlling terminal, and job control.
//
// A terminal keeps its settings after a program ends; one left without echo
// breaks the user's shell. It is also shared by the shell and its jobs, and
// only the job in its foreground may change its settings or read from it:
// any other is stopped by SIGTTOU or SIGTTIN. So the program's settings are
// laid over whatever the terminal has when the program takes it: at once
// when the process is in the terminal's foreground, or else when it gets
// there (SIGCONT, or the next key poll or title). What the terminal had then
// is put back when the process stops (SIGTSTP, SIGTTIN, SIGTTOU) and when it
// ends, so the shell finds its terminal as it left it, and a continued run
// finds the terminal as it needs it.
#include "platform/unix/terminal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "platform/unix/retry.h"

namespace native {
namespace {

// The program reads every key as it is pressed, which a terminal reports only
// without line editing (ICANON), and reads never wait for one (VMIN and
// VTIME 0). Echo would print the keys into the progress lines. The signal
// keys stay on (ISIG): Ctrl+C, Ctrl+Z and Ctrl+\ are then signals, which
// reach the process at any moment (in a long write, in the restore) and the
// whole job in the foreground, as a shell user expects.
constexpr tcflag_t HELD_LOCAL_FLAGS_OFF = ICANON | ECHO;
// Flow control is off too: Ctrl+S would stop the terminal's output, and the
// next progress line would hold the run, with the volume full, until Ctrl+Q.
// The program writes short lines that need no flow control, and Ctrl+S
// becomes a key it ignores.
constexpr tcflag_t HELD_INPUT_FLAGS_OFF = IXON;

// Set once before any handler looks at them.
volatile sig_atomic_t terminalFd = -1;
struct termios found;                // the terminal's settings when the program took it
volatile sig_atomic_t held = 0;      // the program's settings are in force
// Once the process is ending, a SIGCONT must not take the terminal back.
volatile sig_atomic_t ending = 0;

constexpr int JOB_CONTROL_SIGNALS[] = {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT};
constexpr int JOB_STOP_SIGNALS[] = {SIGTSTP, SIGTTIN, SIGTTOU};

sigset_t JobControlSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : JOB_CONTROL_SIGNALS) sigaddset(&set, signal);
    return set;
}

// Async-signal-safe, as is everything a handler below calls. A terminal that
// names no foreground group is hung up, and stops no one.
bool InForeground(int fd) {
    pid_t group = tcgetpgrp(fd);
    if (group < 0) return true;
    return group == getpgrp();
}

// Keeps what the terminal has now and sets the program's settings over it.
void Take(int fd) {
    struct termios now;
    if (tcgetattr(fd, &now) != 0) return;
    struct termios wanted = now;
    wanted.c_lflag &= ~HELD_LOCAL_FLAGS_OFF;
    wanted.c_iflag &= ~HELD_INPUT_FLAGS_OFF;
    wanted.c_cc[VMIN] = 0;
    wanted.c_cc[VTIME] = 0;
    found = now;
    if (RetryInterrupted([&] { return tcsetattr(fd, TCSANOW, &wanted); }) == 0) held = 1;
}

void TakeInForeground() {
    int fd = terminalFd;
    if (fd >= 0 && !ending && !held && InForeground(fd)) Take(fd);
}

void PutBack() {
    int fd = terminalFd;
    if (fd < 0 || !held) return;
    RetryInterrupted([&] { return tcsetattr(fd, TCSANOW, &found); });
    held = 0;
}

// A standard input or output that is a pipe or a socket makes the run one
// program of a pipeline, and the others may use the terminal too: a pager
// (`nullmark DIR | less`) sets its own settings when it starts and puts back
// at its end what it found. Of two programs that both take the terminal, the
// second keeps the first one's settings as the ones it found, and whichever
// ends last leaves its own notion of them; no order of putting back is right
// for both, and saving and checking for a change in between cannot help a
// pager that saved the program's settings. So such a run never changes the
// terminal, reads none of its keys (they are the pager's) and sends it no
// title: it leaves the terminal exactly as it found it. Ctrl+C, the
// terminal's own signal key, still stops it cleanly.
bool SharedWithPipeline() {
    for (int standard : {STDIN_FILENO, STDOUT_FILENO}) {
        struct stat info;
        if (fstat(standard, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))) return true;
    }
    return false;
}

// The terminal is put back, then the process stops as the signal would have
// stopped it, so the shell reports the job the usual way. Once continued it
// takes its terminal again, unless it was continued in the background. In an
// orphaned process group the stop does not happen and the run goes on.
void OnJobStop(int signal) {
    int savedErrno = errno;
    PutBack();
    struct sigaction standard, ours;
    std::memset(&standard, 0, sizeof standard);
    sigemptyset(&standard.sa_mask);
    standard.sa_handler = SIG_DFL;
    sigaction(signal, &standard, &ours);
    raise(signal);  // held back until the unblock below, since the handler blocks it
    sigset_t only, before;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, &before);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    sigaction(signal, &ours, nullptr);
    TakeInForeground();
    errno = savedErrno;
}

// `fg` of a stopped job, and of a running one too: bash continues it either way.
void OnContinue(int) {
    int savedErrno = errno;
    TakeInForeground();
    errno = savedErrno;
}

}  // namespace

void OpenTerminal() {
    if (SharedWithPipeline()) return;
    int fd = RetryInterrupted([] { return open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) return;
    JobControlBlocked blocked;
    terminalFd = fd;
    TakeInForeground();
}

int TerminalFd() { return terminalFd; }

bool ClaimTerminal() {
    int fd = terminalFd;
    if (fd < 0 || !InForeground(fd)) return false;
    TakeInForeground();
    return true;
}

void PutBackTerminal() {
    JobControlBlocked blocked;
    ending = 1;
    PutBack();
    GiveBackTitle();
}

void InstallJobControl() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_mask = JobControlSignals();
    action.sa_flags = SA_RESTART;
    action.sa_handler = OnJobStop;
    for (int signal : JOB_STOP_SIGNALS) {
        // Whoever ignored a stop signal before the start asked for a run that
        // it does not stop; so it stays.
        struct sigaction previous;
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
    action.sa_handler = OnContinue;
    sigaction(SIGCONT, &action, nullptr);
}

// sigprocmask, not pthread_sigmask: it is safe in a signal handler too, and
// the program has one thread.
JobControlBlocked::JobControlBlocked() {
    sigset_t block = JobControlSignals();
    sigprocmask(SIG_BLOCK, &block, &before_);
}
JobControlBlocked::~JobControlBlocked() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

}  // namespace native
