// The terminals whose settings the program changes, and job control.
//
// A Windows console belongs to the programs that run in it; a terminal is
// shared by the shell and its jobs, and only the job in its foreground may
// change its settings or read from it: any other is stopped by SIGTTOU or
// SIGTTIN. So the program's settings are kept as a change (local flags to set
// and to clear) and laid over whatever the terminal has when the program takes
// it: at once when the process is in the terminal's foreground, or else when
// it gets there (SIGCONT, or the next key poll). What the terminal had then is
// put back when the process stops (SIGTSTP, SIGTTIN, SIGTTOU) and when it ends,
// so the shell finds its terminal as it left it, and a continued run finds the
// terminal as it needs it.
//
// A run that is one program of a pipeline (`nullmark DIR | less`) leaves
// its controlling terminal alone altogether: see SharedWithPipeline.
//
// Each terminal is known by its device, whatever descriptor reaches it:
// standard input and /dev/tty are usually the same terminal, and then one
// record holds for both. A terminal that is not the controlling terminal of
// the process has no foreground for it and is the program's at all times.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "posix_internal.h"

namespace posix {
namespace {

// Standard input and the terminal behind "CONIN$" are the only terminals the
// program sets; room for both standard outputs besides.
constexpr int MAX_TERMINALS = 4;

struct TerminalChange {
    tcflag_t setFlags;    // of c_lflag
    tcflag_t clearFlags;  // of c_lflag; ICANON here also means reads that never wait
};

struct KeptTerminal {
    dev_t device;
    int fd;  // a descriptor of the layer's own, open until the process ends
    TerminalChange change;
    struct termios found;  // the terminal's settings when the program took it
    volatile sig_atomic_t held;  // the program's settings are in force
};

// Filled before the count grows, so a signal handler sees only whole records.
KeptTerminal keptTerminals[MAX_TERMINALS];
volatile sig_atomic_t keptCount = 0;
// Once the process is ending, a SIGCONT must not take a terminal back.
volatile sig_atomic_t ending = 0;

constexpr int JOB_CONTROL_SIGNALS[] = {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT};
constexpr int STOP_SIGNALS[] = {SIGTSTP, SIGTTIN, SIGTTOU};

sigset_t JobControlSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : JOB_CONTROL_SIGNALS) sigaddset(&set, signal);
    return set;
}

// Async-signal-safe, as is everything a handler below calls. A terminal that
// names no foreground group is not the controlling terminal of the process,
// or is hung up; neither stops anyone.
bool InForeground(int fd) {
    pid_t group = tcgetpgrp(fd);
    if (group < 0) return true;
    return group == getpgrp();
}

// Flow control is off while the program holds the terminal: Ctrl+S would
// stop the terminal's output, and the next progress line would hold the run,
// with the volume full, until Ctrl+Q. The program writes short lines that
// need no flow control, and Ctrl+S becomes a key it ignores.
constexpr tcflag_t HELD_INPUT_FLAGS_OFF = IXON;

void LayOver(const TerminalChange& change, struct termios& settings) {
    settings.c_lflag = (settings.c_lflag | change.setFlags) & ~change.clearFlags;
    settings.c_iflag &= ~HELD_INPUT_FLAGS_OFF;
    if (change.clearFlags & ICANON) {
        settings.c_cc[VMIN] = 0;
        settings.c_cc[VTIME] = 0;
    }
}

// Keeps what the terminal has now and sets the program's change over it.
bool Take(KeptTerminal& terminal) {
    struct termios found;
    if (tcgetattr(terminal.fd, &found) != 0) return false;
    struct termios wanted = found;
    LayOver(terminal.change, wanted);
    terminal.found = found;
    if (RetryInterrupted([&] { return tcsetattr(terminal.fd, TCSANOW, &wanted); }) != 0) return false;
    terminal.held = 1;
    return true;
}

void TakeAll() {
    if (ending) return;
    for (int i = 0; i < keptCount; ++i) {
        KeptTerminal& terminal = keptTerminals[i];
        if (!terminal.held && InForeground(terminal.fd)) Take(terminal);
    }
}

// In the reverse order of taking: should two records name one terminal after
// all, the first one's settings are the ones left.
void PutBackAll() {
    for (int i = keptCount - 1; i >= 0; --i) {
        KeptTerminal& terminal = keptTerminals[i];
        if (!terminal.held) continue;
        RetryInterrupted([&] { return tcsetattr(terminal.fd, TCSANOW, &terminal.found); });
        terminal.held = 0;
    }
}

// /dev/tty has a device number of its own, whichever terminal it stands for;
// Linux tells the terminal's.
bool TerminalDevice(int fd, dev_t& device) {
#ifdef TIOCGDEV
    unsigned int number = 0;
    if (ioctl(fd, TIOCGDEV, &number) == 0) {
        device = static_cast<dev_t>(number);
        return true;
    }
#endif
    struct stat info;
    if (fstat(fd, &info) != 0) return false;
    device = info.st_rdev;
    return true;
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
// terminal's own signal key, still stops it cleanly. Asked once: the
// descriptors are the ones the program was started with.
// A terminal that is not the controlling terminal is no one else's in the
// job, and stays the program's.
bool SharedWithPipeline(int fd) {
    if (tcgetpgrp(fd) < 0) return false;
    static int shared = -1;
    if (shared < 0) {
        shared = 0;
        for (int standard : {STDIN_FILENO, STDOUT_FILENO}) {
            struct stat info;
            if (fstat(standard, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))) shared = 1;
        }
    }
    return shared == 1;
}

KeptTerminal* Find(dev_t device) {
    for (int i = 0; i < keptCount; ++i)
        if (keptTerminals[i].device == device) return &keptTerminals[i];
    return nullptr;
}

// The terminal is put back, then the process stops as the signal would have
// stopped it, so the shell reports the job the usual way. Once continued it
// takes its terminals again, unless it was continued in the background. In
// an orphaned process group the stop does not happen and the run goes on.
void OnStopSignal(int signal) {
    int savedErrno = errno;
    PutBackAll();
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
    TakeAll();
    errno = savedErrno;
}

// `fg` of a stopped job, and of a running one too: bash continues it either way.
void OnContinue(int) {
    int savedErrno = errno;
    TakeAll();
    errno = savedErrno;
}

}  // namespace

bool ChangeTerminalFlags(int fd, tcflag_t flags, tcflag_t on) {
    if (SharedWithPipeline(fd)) return true;
    struct termios current;
    if (tcgetattr(fd, &current) != 0) return FailFromErrno(errno, false);
    dev_t device;
    if (!TerminalDevice(fd, device)) return FailFromErrno(errno, false);
    JobControlBlocked blocked;
    KeptTerminal* terminal = Find(device);
    if (terminal == nullptr) {
        if (keptCount == MAX_TERMINALS) return FailWith(ERROR_TOO_MANY_OPEN_FILES, false);
        // Its own descriptor, so the settings can be put back even after the
        // program closed the handle it changed them through.
        int keep = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (keep < 0) return FailFromErrno(errno, false);
        terminal = &keptTerminals[keptCount];
        std::memset(terminal, 0, sizeof *terminal);
        terminal->device = device;
        terminal->fd = keep;
        keptCount = keptCount + 1;
    }
    terminal->change.setFlags = (terminal->change.setFlags & ~flags) | (on & flags);
    terminal->change.clearFlags = (terminal->change.clearFlags & ~flags) | (~on & flags);
    // In the background the change waits until the process has the terminal.
    if (ending || !InForeground(terminal->fd)) return true;
    if (!terminal->held) return Take(*terminal) ? true : FailFromErrno(errno, false);
    struct termios wanted = terminal->found;
    LayOver(terminal->change, wanted);
    if (RetryInterrupted([&] { return tcsetattr(terminal->fd, TCSANOW, &wanted); }) != 0) return FailFromErrno(errno, false);
    return true;
}

bool ClaimTerminal(int fd) {
    if (SharedWithPipeline(fd)) return false;
    JobControlBlocked blocked;
    if (!InForeground(fd)) return false;
    TakeAll();
    return true;
}

// sigprocmask, not pthread_sigmask: it is safe in a signal handler too, and
// the program has one thread.
JobControlBlocked::JobControlBlocked() {
    sigset_t block = JobControlSignals();
    sigprocmask(SIG_BLOCK, &block, &before);
}
JobControlBlocked::~JobControlBlocked() { sigprocmask(SIG_SETMASK, &before, nullptr); }

void RestoreTerminalSettings() {
    JobControlBlocked blocked;
    ending = 1;
    PutBackAll();
    GiveBackTitle();
}

void InstallJobControlHandling() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_mask = JobControlSignals();
    action.sa_flags = SA_RESTART;
    action.sa_handler = OnStopSignal;
    for (int signal : STOP_SIGNALS) {
        // Whoever ignored a stop signal before the start asked for a run
        // that it does not stop; so it stays.
        struct sigaction previous;
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
    action.sa_handler = OnContinue;
    sigaction(SIGCONT, &action, nullptr);
}

}  // namespace posix
