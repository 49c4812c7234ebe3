// The console input buffer over the terminal.
//
// A console keeps key records until the program takes them; a terminal only
// has bytes. The layer reads whatever bytes are waiting, never more, decodes
// them into records and keeps those in its own queue, so a peek can show a
// record that a later read removes.
//
// An ESC with nothing more waiting behind it is the Escape key. A terminal
// sends the bytes of one key together, so the rest of a sequence is there
// when its ESC is; an arrow key whose halves a slow network did split can
// therefore abort a wipe, which is harmless (the restore follows), while
// holding every ESC back to be sure would let a wipe on a fast volume run on
// for several writes after the user pressed Escape.
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string>
#include <vector>

#include "key_decoder.h"
#include "posix_internal.h"

namespace posix {
namespace {

constexpr size_t READ_CHUNK_BYTES = 1024;
constexpr size_t PENDING_LIMIT_BYTES = 4 * READ_CHUNK_BYTES;
// A console's input buffer is bounded too; past this the terminal holds the
// rest of a long paste until the program has taken some keys.
constexpr size_t QUEUE_LIMIT_RECORDS = 512;
constexpr int BACKGROUND_LOOK_MS = 100;

struct TerminalInput {
    int fd = -1;
    std::string pending;  // bytes of a key whose rest is still waiting to be read
    std::deque<INPUT_RECORD> records;
};
TerminalInput terminalInput;

Handle* TerminalHandle(HANDLE console) {
    Handle* handle = LookupHandle(console);
    if (handle == nullptr || handle->kind != HandleKind::Terminal || handle->fd < 0) return nullptr;
    return handle;
}

// The queue belongs to one terminal; another descriptor starts afresh.
TerminalInput& InputOf(int fd) {
    if (terminalInput.fd != fd) {
        terminalInput = TerminalInput{};
        terminalInput.fd = fd;
    }
    return terminalInput;
}

// The signal keys of a terminal, and what the terminal sends for each when
// they are on.
struct SignalKey {
    int index;  // in c_cc
    int signal;
};
constexpr SignalKey SIGNAL_KEYS[] = {{VINTR, SIGINT}, {VQUIT, SIGQUIT}, {VSUSP, SIGTSTP}};

// The program leaves a terminal's signal keys on; where they were off when it
// took the terminal, Ctrl+C, Ctrl+\ and Ctrl+Z arrive here as bytes, and
// each raises the signal the terminal would have sent: the same clean stop
// for Ctrl+C and Ctrl+\, the same job stop for Ctrl+Z, whichever way the
// key came. The bytes stay keys too (the key poll reads Ctrl+C as a stop
// either way). A stop signal raised here waits until the caller's job-control
// block ends.
void RaiseSignalKeys(int fd, const char* bytes, size_t length) {
    struct termios settings;
    if (tcgetattr(fd, &settings) != 0 || (settings.c_lflag & ISIG) != 0) return;
    for (size_t i = 0; i < length; ++i)
        for (const SignalKey& key : SIGNAL_KEYS)
            if (settings.c_cc[key.index] != _POSIX_VDISABLE && static_cast<cc_t>(bytes[i]) == settings.c_cc[key.index])
                raise(key.signal);
}

// Takes the bytes waiting and decodes them. The terminal descriptor never
// waits (O_NONBLOCK, and VMIN and VTIME 0), so a read returns at once with
// what is there or with nothing; once it has nothing, every key is complete.
// In the background the terminal's bytes are for the job in the foreground,
// and none is taken.
bool Refill(TerminalInput& input) {
    if (input.records.size() >= QUEUE_LIMIT_RECORDS) return true;
    JobControlBlocked blocked;
    if (!ClaimTerminal(input.fd)) return true;
    char chunk[READ_CHUNK_BYTES];
    bool settled = false;
    while (input.pending.size() < PENDING_LIMIT_BYTES) {
        ssize_t n = RetryInterrupted([&] { return read(input.fd, chunk, sizeof chunk); });
        // Sent to the background since the look above: the read was refused.
        if (n < 0 && errno == EIO && !ClaimTerminal(input.fd)) return true;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return FailFromErrno(errno, false);
        if (n <= 0) {
            settled = true;
            break;
        }
        input.pending.append(chunk, static_cast<size_t>(n));
        RaiseSignalKeys(input.fd, chunk, static_cast<size_t>(n));
    }
    if (input.pending.empty()) return true;
    std::vector<INPUT_RECORD> decoded;
    size_t used = DecodeTerminalKeys(input.pending.data(), input.pending.size(), settled, decoded);
    input.pending.erase(0, used);
    input.records.insert(input.records.end(), decoded.begin(), decoded.end());
    return true;
}

// Until the terminal has bytes. `hungUp` tells that the terminal is gone and
// nothing more will ever arrive. In the background the bytes waiting are not
// the program's, so it only looks again after a while.
bool WaitForInput(const TerminalInput& input, bool& hungUp) {
    if (!ClaimTerminal(input.fd)) {
        poll(nullptr, 0, BACKGROUND_LOOK_MS);
        return true;
    }
    struct pollfd watch = {input.fd, POLLIN, 0};
    int ready = poll(&watch, 1, input.pending.empty() ? -1 : 0);
    // Not retried: a signal (the job continued, stopped, sent away) ends the
    // wait, and the caller looks at the terminal again before it waits more.
    if (ready < 0) return errno == EINTR ? true : FailFromErrno(errno, false);
    hungUp = ready > 0 && (watch.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    return true;
}

// Copies the first records into the caller's buffer (and takes them off the
// queue for a read) and reports how many.
BOOL HandOutRecords(TerminalInput& input, INPUT_RECORD* buffer, DWORD length, bool remove, LPDWORD eventsRead) {
    DWORD count = 0;
    while (count < length && count < input.records.size()) {
        buffer[count] = input.records[count];
        ++count;
    }
    if (remove) input.records.erase(input.records.begin(), input.records.begin() + count);
    if (eventsRead != nullptr) *eventsRead = count;
    return TRUE;
}

// What a peek and a read of the console begin with: no records counted yet,
// the terminal behind the handle, the bytes it has waiting taken. Null, with
// the last error set, where the handle is no terminal or the bytes cannot be
// taken.
TerminalInput* TakeWaitingInput(HANDLE console, LPDWORD eventsRead) {
    if (eventsRead != nullptr) *eventsRead = 0;
    Handle* handle = TerminalHandle(console);
    if (handle == nullptr) return FailWith(ERROR_INVALID_HANDLE, nullptr);
    TerminalInput& input = InputOf(handle->fd);
    return Refill(input) ? &input : nullptr;
}

}  // namespace

void ForgetTerminalInput(int fd) {
    if (terminalInput.fd == fd) terminalInput = TerminalInput{};
}

}  // namespace posix

using namespace posix;

BOOL PeekConsoleInputW(HANDLE console, INPUT_RECORD* buffer, DWORD length, LPDWORD eventsRead) {
    TerminalInput* waiting = TakeWaitingInput(console, eventsRead);
    if (waiting == nullptr) return FALSE;
    return HandOutRecords(*waiting, buffer, length, false, eventsRead);
}

// Waits, as a console does, until there is at least one record to hand out.
BOOL ReadConsoleInputW(HANDLE console, INPUT_RECORD* buffer, DWORD length, LPDWORD eventsRead) {
    TerminalInput* waiting = TakeWaitingInput(console, eventsRead);
    if (waiting == nullptr) return FALSE;
    TerminalInput& input = *waiting;
    while (length > 0 && input.records.empty()) {
        bool hungUp = false;
        if (!WaitForInput(input, hungUp) || !Refill(input)) return FALSE;
        if (hungUp && input.records.empty() && input.pending.empty()) return FailFromErrno(EIO, FALSE);
    }
    return HandOutRecords(input, buffer, length, true, eventsRead);
}
