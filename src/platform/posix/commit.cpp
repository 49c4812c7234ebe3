// The volume's commit over syncfs: the file system of the folder writes out
// everything it holds and commits its transaction, which is when btrfs counts
// the space of deleted files as free again.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "posix_internal.h"

using namespace posix;

BOOL CommitVolume(LPCWSTR folderPath) {
    if (folderPath == nullptr) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
    int fd = OpenFolder(folderPath);
    if (fd < 0) return FALSE;
    int result;
    while ((result = syncfs(fd)) != 0 && errno == EINTR) {
    }
    int error = errno;
    close(fd);
    return result == 0 ? TRUE : FailFromErrno(error, FALSE);
}
