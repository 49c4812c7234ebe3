// The volume's commit over syncfs: the file system of the folder writes out
// everything it holds and commits its transaction, which is when btrfs counts
// the space of deleted files as free again.
#include <unistd.h>

#include "posix_internal.h"

using namespace posix;

BOOL CommitVolume(LPCWSTR folderPath) {
    if (folderPath == nullptr) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
    // Every failure of syncfs is the file system's (EIO, EROFS, ENOSPC): the
    // call exists wherever this program runs.
    return CallOnFolder(folderPath, [](int fd) { return syncfs(fd); }) ? TRUE : FALSE;
}
