// The console: the standard handles, modes, the cursor, the title and the
// terminal that stands for the console input.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "posix_internal.h"

namespace posix {
namespace {

Handle standardHandles[3] = {
    {HandleKind::File, STDIN_FILENO, false, nullptr, AT_FDCWD, {}},
    {HandleKind::File, STDOUT_FILENO, false, nullptr, AT_FDCWD, {}},
    {HandleKind::File, STDERR_FILENO, false, nullptr, AT_FDCWD, {}},
};

int terminalFd = -1;

bool IsTerminal(const Handle* handle) { return handle != nullptr && handle->fd >= 0 && isatty(handle->fd); }

bool IsInputSide(const Handle* handle) {
    return handle->kind == HandleKind::Terminal || handle->fd == STDIN_FILENO;
}

// The one console input mode the program sets is 0: no processed input
// (the signal keys), no line input (canonical reading), no echo. On a
// terminal the signal keys stay on: Ctrl+C, Ctrl+Z and Ctrl+\ are then
// signals, which reach the process at any moment (in a long write, in the
// restore, when the keys are not the program's to read) and the whole job in
// the foreground, as a shell user expects; the program stops cleanly for
// SIGINT and SIGQUIT as a console program does for Ctrl+C and Ctrl+Break,
// and Ctrl+Z stops it as a job. Where a terminal has them off all the same,
// the keyboard layer gives the three keys the same meaning.
constexpr DWORD PROGRAM_INPUT_MODE = 0;
constexpr tcflag_t INPUT_MODE_FLAGS = ICANON | ECHO;

}  // namespace

HANDLE OpenConsoleInput() {
    int fd = RetryInterrupted([] { return open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) return FailWith(ERROR_INVALID_HANDLE, INVALID_HANDLE_VALUE);
    // A Windows console reports every key as it is pressed, whatever its line
    // mode; a terminal does so only without line editing. Echo would print the
    // keys into the progress lines. The signal keys stay as they are (see
    // INPUT_MODE_FLAGS).
    ChangeTerminalFlags(fd, ICANON | ECHO, 0);
    terminalFd = fd;
    return NewHandle(HandleKind::Terminal, fd, true);
}

int TerminalFd() { return terminalFd; }

void ForgetTerminal(int fd) {
    if (fd == terminalFd) terminalFd = -1;
    ForgetTerminalInput(fd);  // keys read from a closed terminal belong to nobody
}

}  // namespace posix

using namespace posix;

HANDLE GetStdHandle(DWORD which) {
    if (which == STD_INPUT_HANDLE) return &standardHandles[0];
    if (which == STD_OUTPUT_HANDLE) return &standardHandles[1];
    if (which == STD_ERROR_HANDLE) return &standardHandles[2];
    return FailWith(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
}

// The program asks the mode of standard output only, to learn whether it is
// a console: a terminal is, and acts on control characters and wraps by
// itself. No input mode is ever asked for, and none is given.
BOOL GetConsoleMode(HANDLE console, LPDWORD mode) {
    Handle* handle = LookupHandle(console);
    if (!IsTerminal(handle)) return FailWith(ERROR_INVALID_HANDLE, FALSE);
    if (IsInputSide(handle)) return FailWith(ERROR_INVALID_FUNCTION, FALSE);
    *mode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
    return TRUE;
}

// A terminal's output needs no mode. Of the input modes only the program's
// own is taken; any other is refused.
BOOL SetConsoleMode(HANDLE console, DWORD mode) {
    Handle* handle = LookupHandle(console);
    if (!IsTerminal(handle)) return FailWith(ERROR_INVALID_HANDLE, FALSE);
    if (!IsInputSide(handle)) return TRUE;
    if (mode != PROGRAM_INPUT_MODE) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
    return ChangeTerminalFlags(handle->fd, INPUT_MODE_FLAGS, 0) ? TRUE : FALSE;
}

BOOL GetConsoleCursorInfo(HANDLE console, CONSOLE_CURSOR_INFO* info) {
    if (!IsTerminal(LookupHandle(console))) return FailWith(ERROR_INVALID_HANDLE, FALSE);
    info->dwSize = 25;
    info->bVisible = TRUE;
    return TRUE;
}

BOOL SetConsoleCursorInfo(HANDLE console, const CONSOLE_CURSOR_INFO* info) {
    Handle* handle = LookupHandle(console);
    if (!IsTerminal(handle)) return FailWith(ERROR_INVALID_HANDLE, FALSE);
    if (info->bVisible) {
        static const char SHOW_CURSOR[] = "\x1b[?25h";
        if (RetryInterrupted([&] { return write(handle->fd, SHOW_CURSOR, sizeof SHOW_CURSOR - 1); }) < 0)
            return FailFromErrno(errno, FALSE);
    }
    return TRUE;
}

// The xterm title sequence, to the terminal itself, the first one after the
// save of the terminal's own title where it keeps one. Control characters would
// end the sequence early or start another one, so they become blanks. A job
// in the background leaves the title to the one in the foreground; the next
// title after it is back there shows again.
BOOL SetConsoleTitleW(LPCWSTR title) {
    int fd = TerminalFd();
    if (fd < 0) return FailWith(ERROR_INVALID_HANDLE, FALSE);
    JobControlBlocked blocked;
    if (!ClaimTerminal(fd)) return TRUE;
    std::u16string text(title == nullptr ? u"" : title);
    for (char16_t& unit : text)
        if (unit < 0x20 || (unit >= 0x7F && unit <= 0x9F)) unit = u' ';
    std::string save = TitleSavePrefix();
    std::string sequence = save + "\x1b]0;" + Utf16ToBytes(text.data(), text.size()) + "\x07";
    int error = 0;
    size_t done = WriteAllOf(fd, sequence.data(), sequence.size(), error);
    if (!save.empty()) TitleSaveSent(fd, done >= save.size());
    if (done == sequence.size()) return TRUE;
    // The terminal descriptor does not wait; a title is not worth a busy
    // loop, so a full terminal simply misses the rest of it.
    if (error == EAGAIN) return FailWith(ERROR_BUSY, FALSE);
    return FailFromErrno(error != 0 ? error : EIO, FALSE);
}
