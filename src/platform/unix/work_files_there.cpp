// Whether work files of an earlier run are in the folder: every entry of the
// user's own whose name matches, whatever it is (a hidden file, a folder, a
// link, a FIFO), since the run could otherwise stop at it. The folder is
// read through a descriptor of its own, duplicated from the held one, so
// that the held one's position stays as it is. Names are matched without
// regard to letter case, as the Windows build matches them: a second run
// never misses "00000001.nm!".
//
// Owners: the entry's uid against the effective uid, the user whose rights
// the run's files are made with. The entry itself is asked about, never what
// a link leads to: a link another user planted is theirs, whoever owns its
// target. Another user's entry is none a run of this user left, and no
// reason to refuse a run. File systems without owners (FAT and exFAT, NTFS
// through ntfs-3g) give every entry the owner their mount names; there a run
// of any other user (root on a stick mounted for its user) sees every entry
// as another's.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fault_of.h"
#include "held_folder.h"
#include "platform/folder.h"

using namespace native;

namespace {

bool CountsAsLeftover(int folder, const char* name) {
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    struct stat status;
    // An entry removed since the folder was read is no longer there.
    if (fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return status.st_uid == geteuid();
}

}  // namespace

EntriesFound AnyWorkFileThere(Folder folder, const std::string& pattern) {
    int held = FolderDescriptor(folder);
    if (held < 0) return EntriesFound{Fault::Other, false};
    int fd = fcntl(held, F_DUPFD_CLOEXEC, 0);
    DIR* entries = fd < 0 ? nullptr : fdopendir(fd);
    if (entries == nullptr) {
        int error = errno;
        if (fd >= 0) close(fd);
        return EntriesFound{FaultOfErrno(error), false};
    }
    // The duplicate shares the held descriptor's position: read from the start.
    rewinddir(entries);
    bool any = false;
    int error = 0;
    for (;;) {
        errno = 0;
        struct dirent* entry = readdir(entries);
        if (entry == nullptr) {
            error = errno;
            break;
        }
        if (fnmatch(pattern.c_str(), entry->d_name, FNM_CASEFOLD) == 0 && CountsAsLeftover(held, entry->d_name)) {
            any = true;
            break;
        }
    }
    closedir(entries);
    if (!any && error != 0) return EntriesFound{FaultOfErrno(error), false};
    return EntriesFound{Fault::None, any};
}
