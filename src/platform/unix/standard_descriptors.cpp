// Standard descriptors closed at start.
//
// A process started with descriptor 1 closed (nullmark DIR >&-) would give
// that number to the first file it opens, and then everything it prints
// would go into that file: into a work file, in the middle of its zeros.
// Each closed one of 0, 1 and 2 is opened on /dev/null before anything else,
// so that writing to it goes nowhere.
#include "platform/unix/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unix/retry.h"

namespace native {

void OpenMissingStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int opened = RetryInterrupted([&] { return open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY); });
        // The lowest free number is this one, as the lower ones are open.
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

}  // namespace native
