// The controlling terminal the program reads its keys from and sends its
// titles to, and job control.
#pragma once

#include <signal.h>

namespace native {

// Opens the controlling terminal (/dev/tty) and, in the foreground, takes it:
// its settings become the program's until it is put back. Leaves the
// terminal alone altogether where the run is one program of a pipeline, and
// does nothing where the process has no controlling terminal.
void OpenTerminal();

// The terminal's descriptor, -1 where the program has none to use.
int TerminalFd();

// True where the process is in the terminal's foreground: then the terminal
// is taken (when it was not) and is the program's to read and write. Call it
// with the job-control signals blocked.
bool ClaimTerminal();

// Puts the terminal's settings back for good, and its title (title.cpp).
// Async-signal-safe.
void PutBackTerminal();

// Stops and continues of the job: the terminal is put back while the job is
// stopped and taken again when it is continued in the foreground.
void InstallJobControl();

// Holds the job-control signals back for its lifetime, so that no stop or
// continue changes the terminal between a look at it and its use.
class JobControlBlocked {
public:
    JobControlBlocked();
    ~JobControlBlocked();
    JobControlBlocked(const JobControlBlocked&) = delete;
    JobControlBlocked& operator=(const JobControlBlocked&) = delete;

private:
    sigset_t before_;
};

// Gives the terminal its own title back, where the first title saved it.
// Async-signal-safe.
void GiveBackTitle();

}  // namespace native
