// The title: the xterm title sequence, to the terminal itself, never into
// standard output; and the terminal's own title given back at the end.
//
// A terminal's title stays after the program, and the user's own ("mytitle",
// a shell's "user@host: ~") would be left as "Nullmark ". xterm, VTE and
// tmux keep a stack of titles: CSI 22;0 t saves the title, CSI 23;0 t brings
// the saved one back. Other terminals may show the sequences as text or take
// them for something else, so they get them only where the environment says
// which terminal this is; elsewhere nothing extra is written.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/unix/retry.h"
#include "platform/unix/terminal.h"
#include "platform/unix/write_all.h"

namespace native {
namespace {

const char SAVE_TITLE[] = "\x1b[22;0t";
const char RESTORE_TITLE[] = "\x1b[23;0t";
const char TITLE_START[] = "\x1b]0;";
const char TITLE_END[] = "\x07";

constexpr unsigned char FIRST_PRINTABLE = 0x20;
constexpr unsigned char DEL = 0x7F;
// U+0080 to U+009F, the C1 controls, as UTF-8: 0xC2 and a byte of these.
constexpr unsigned char C1_LEAD = 0xC2;
constexpr unsigned char C1_FIRST = 0x80;
constexpr unsigned char C1_LAST = 0x9F;

// Whether a save reached the terminal, and whether one was tried.
volatile sig_atomic_t saved = 0;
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

// Control characters would end the sequence early or start another one, so
// they become blanks, C0 and DEL as bytes, C1 in its UTF-8 form.
std::string TitleText(const std::string& title) {
    std::string text = title;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte < FIRST_PRINTABLE || byte == DEL) {
            text[i] = ' ';
        } else if (byte == C1_LEAD && i + 1 < text.size()) {
            unsigned char next = static_cast<unsigned char>(text[i + 1]);
            if (next >= C1_FIRST && next <= C1_LAST) text.replace(i, 2, " ");
        }
    }
    return text;
}

}  // namespace

// Async-signal-safe. A job in the background leaves the title to the one in
// the foreground.
void GiveBackTitle() {
    int fd = TerminalFd();
    if (!saved || fd < 0) return;
    saved = 0;
    pid_t group = tcgetpgrp(fd);
    if (group < 0 || group == getpgrp()) {
        RetryInterrupted([&] { return write(fd, RESTORE_TITLE, sizeof RESTORE_TITLE - 1); });
    }
}

}  // namespace native

// The first title after the start saves the terminal's own where it keeps a
// stack. A job in the background leaves the title to the one in the
// foreground; the next title after it is back there shows again. The
// terminal descriptor does not wait: a title is not worth a busy loop, so a
// full terminal simply misses the rest of it.
void SetTitle(const std::string& title) {
    using namespace native;
    if (TerminalFd() < 0) return;
    JobControlBlocked blocked;
    if (!ClaimTerminal()) return;
    bool save = !asked && KeepsTitleStack();
    asked = true;
    std::string sequence = (save ? SAVE_TITLE : "") + std::string(TITLE_START) + TitleText(title) + TITLE_END;
    int error = 0;
    size_t done = WriteAllOf(TerminalFd(), sequence.data(), sequence.size(), error);
    if (!save) return;
    if (done >= sizeof SAVE_TITLE - 1) saved = 1;
    else asked = false;  // the next title tries again
}
