// The terminal's own title, given back at the end.
//
// A Windows console's title belongs to the console and goes with it; a
// terminal's title stays after the program, and the user's own ("mytitle",
// a shell's "user@host: ~") would be left as "Nullmark ". xterm, VTE and tmux
// keep a stack of titles: CSI 22;0 t saves the title, CSI 23;0 t brings the
// saved one back. Other terminals may show the sequences as text or take
// them for something else, so they get them only where the environment says
// which terminal this is; elsewhere nothing extra is written.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "posix_internal.h"

namespace posix {
namespace {

const char SAVE_TITLE[] = "\x1b[22;0t";
const char RESTORE_TITLE[] = "\x1b[23;0t";

// -1 until a save reached the terminal: a descriptor of the layer's own, so
// the title can be given back after the program closed its handle.
volatile sig_atomic_t savedOn = -1;
bool asked = false;

bool BeginsWith(const char* text, const char* prefix) {
    return text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// tmux tells its panes by TMUX (and by TERM through ssh or sudo, which drop
// TMUX), VTE by VTE_VERSION, xterm by XTERM_VERSION.
bool KeepsTitleStack() {
    return std::getenv("TMUX") != nullptr || BeginsWith(std::getenv("TERM"), "tmux") ||
           std::getenv("VTE_VERSION") != nullptr || std::getenv("XTERM_VERSION") != nullptr;
}

}  // namespace

std::string TitleSavePrefix() {
    if (asked) return std::string();
    asked = true;
    return KeepsTitleStack() ? std::string(SAVE_TITLE) : std::string();
}

void TitleSaveSent(int fd, bool reached) {
    if (!reached) {
        asked = false;  // the next title tries again
        return;
    }
    if (savedOn < 0) savedOn = fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

// Async-signal-safe. A job in the background leaves the title to the one in
// the foreground.
void GiveBackTitle() {
    int fd = savedOn;
    if (fd < 0) return;
    savedOn = -1;
    pid_t group = tcgetpgrp(fd);
    if (group < 0 || group == getpgrp()) {
        RetryInterrupted([&] { return write(fd, RESTORE_TITLE, sizeof RESTORE_TITLE - 1); });
    }
    close(fd);
}

}  // namespace posix
