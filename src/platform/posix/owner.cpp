// Owners over POSIX: the entry's uid against the effective uid, the user
// whose rights the run's files are made with. The entry itself is asked
// about, never what a link leads to: a link another user planted is
// theirs, whoever owns its target. File systems without owners (FAT and
// exFAT, NTFS through ntfs-3g) give every entry the owner their mount
// names; there a run of any other user (root on a stick mounted for its
// user) sees every entry as another's.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix_internal.h"

using namespace posix;

BOOL OwnedByAnotherUser(LPCWSTR path) {
    if (path == nullptr) return FALSE;
    Location place;
    if (!Locate(path, place)) return FALSE;
    struct stat status;
    if (fstatat(place.folder, place.path.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return FALSE;
    return status.st_uid != geteuid() ? TRUE : FALSE;
}
