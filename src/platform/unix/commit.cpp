// The volume's commit over syncfs: the file system of the folder writes out
// everything it holds and commits its transaction, which is when btrfs counts
// the space of deleted files as free again. Every failure of syncfs is the
// file system's (EIO, EROFS, ENOSPC): the call exists wherever this program
// runs, so no answer of it is a commit not offered.
#include <unistd.h>

#include <cerrno>

#include "fault_of.h"
#include "held_folder.h"
#include "platform/volume.h"
#include "retry.h"

using namespace native;

Fault CommitVolume(Folder folder) {
    int fd = FolderDescriptor(folder);
    if (fd < 0) return Fault::Other;
    if (RetryInterrupted([&] { return syncfs(fd); }) != 0) return FaultOfErrno(errno);
    return Fault::None;
}
