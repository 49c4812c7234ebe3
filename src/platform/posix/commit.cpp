// The volume's commit over syncfs: the file system of the folder writes out
// everything it holds and commits its transaction, which is when btrfs counts
// the space of deleted files as free again.
#include <unistd.h>

#include "posix_internal.h"

using namespace posix;

BOOL CommitVolume(LPCWSTR folderPath) {
    if (folderPath == nullptr) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
    // The commit comes once the deletes in the folder are done: the folder
    // of this layer's own in which they were checked goes first, so that its
    // block counts as free with theirs (a later delete makes it again).
    Location place;
    if (Locate(folderPath, place) && place.folder != AT_FDCWD && place.path == ".") ReleasePrivateFolder(place.folder);
    // Every failure of syncfs is the file system's (EIO, EROFS, ENOSPC): the
    // call exists wherever this program runs.
    return CallOnFolder(folderPath, [](int fd) { return syncfs(fd); }) ? TRUE : FALSE;
}

