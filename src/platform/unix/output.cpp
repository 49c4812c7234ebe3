// The two streams of lines, and the pause.
#include <time.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/unix/retry.h"
#include "platform/unix/write_all.h"

// Error lines go to standard error, the others to standard output, each text
// whole through the one write loop. A failed write is dropped: SIGPIPE is
// ignored (StartProcess), so a closed pipe is a failed write, and output that
// does not reach its reader is no reason to stop the wipe.
void WriteOutput(Stream stream, const char* bytes, size_t count) {
    int fd = stream == Stream::Errors ? STDERR_FILENO : STDOUT_FILENO;
    int error = 0;
    native::WriteAllOf(fd, bytes, count, error);
}

void Pause(uint32_t milliseconds) {
    constexpr uint32_t MILLISECONDS_PER_SECOND = 1000;
    constexpr long NANOSECONDS_PER_MILLISECOND = 1000000L;
    struct timespec wait;
    wait.tv_sec = static_cast<time_t>(milliseconds / MILLISECONDS_PER_SECOND);
    wait.tv_nsec = static_cast<long>(milliseconds % MILLISECONDS_PER_SECOND) * NANOSECONDS_PER_MILLISECOND;
    // An interrupted sleep leaves the time still to sleep in `wait`.
    native::RetryInterrupted([&] { return nanosleep(&wait, &wait); });
}
