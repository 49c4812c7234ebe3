// The key poll: the bytes the terminal has waiting, one key per call.
//
// The bytes read but not yet taken as keys stay for the next call, so each
// poll takes the first key waiting and keeps the rest, as a console's input
// buffer does. Reads never wait: the terminal descriptor does not block, and
// VMIN and VTIME are 0.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/console.h"
#include "platform/unix/key_bytes.h"
#include "platform/unix/retry.h"
#include "platform/unix/terminal.h"

namespace native {
namespace {

constexpr size_t READ_CHUNK_BYTES = 1024;
// Past this the terminal holds the rest of a long paste until the program has
// taken some keys.
constexpr size_t PENDING_LIMIT_BYTES = 4 * READ_CHUNK_BYTES;

std::string pending;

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
// key came. A stop signal raised here waits until the caller's job-control
// block ends.
void RaiseSignalKeys(int fd, const char* bytes, size_t length) {
    struct termios settings;
    if (tcgetattr(fd, &settings) != 0 || (settings.c_lflag & ISIG) != 0) return;
    for (size_t i = 0; i < length; ++i)
        for (const SignalKey& key : SIGNAL_KEYS)
            if (settings.c_cc[key.index] != _POSIX_VDISABLE && static_cast<cc_t>(bytes[i]) == settings.c_cc[key.index])
                raise(key.signal);
}

// Reads what the terminal has waiting. True when it had nothing more, so that
// every key in `pending` is complete: a terminal sends the bytes of one key
// together. A hung-up terminal has nothing, and so has one that sent the
// process to the background since the claim (EIO). False when the buffer
// filled first: the last key in it may go on in the bytes still waiting.
bool TakeWaitingBytes(int fd) {
    char chunk[READ_CHUNK_BYTES];
    while (pending.size() < PENDING_LIMIT_BYTES) {
        ssize_t n = RetryInterrupted([&] { return read(fd, chunk, sizeof chunk); });
        if (n <= 0) return true;
        pending.append(chunk, static_cast<size_t>(n));
        RaiseSignalKeys(fd, chunk, static_cast<size_t>(n));
    }
    return false;
}

// The first key of the bytes taken. A key that fills the whole buffer and
// still waits for more is decided as it stands, or the poll would wait for
// ever.
KeyBytes FirstPendingKey(bool settled) {
    KeyBytes first = FirstKey(pending.data(), pending.size(), settled);
    if (first.used == 0 && pending.size() >= PENDING_LIMIT_BYTES) first = FirstKey(pending.data(), pending.size(), true);
    return first;
}

}  // namespace

}  // namespace native

// In the background the terminal's bytes are for the job in the foreground,
// and none is taken.
Key PollKey() {
    using namespace native;
    if (TerminalFd() < 0) return Key::None;
    JobControlBlocked blocked;
    if (!ClaimTerminal()) return Key::None;
    bool settled = TakeWaitingBytes(TerminalFd());
    for (;;) {
        KeyBytes first = FirstPendingKey(settled);
        if (first.used == 0) return Key::None;
        pending.erase(0, first.used);
        if (first.key != Key::None) return first.key;
    }
}
