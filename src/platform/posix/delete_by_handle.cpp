// SetFileInformationByHandle's delete disposition over POSIX.
//
// Windows deletes the very file a handle is open on, whatever has become of
// its name. POSIX deletes by name only, and in a folder others can write to
// the name may hold another's file by the time of the unlink. So the entry
// at the name is first moved, by rename, into a folder of the run's own made
// inside the same folder (mode 0700: nobody else can change what is in it);
// there it is checked to be the handle's file, and only then removed. An
// entry that is not the handle's file goes back where it was, never over
// anything that took the name meanwhile. Between the move and the check
// nothing can reach the entry, so nothing can be put in its place.
//
// The folder is named like a work file ("nullmark-XXXXXXXX.NM!"), so that
// one left by a run cut off in the middle of a delete stops the next run as
// work files do. For the files of a held folder it is made with the first
// new file there, while the volume still has room for a folder (a full one
// has none, and the deletes come when it is full), and removed at the
// folder's commit (which follows its deletes) or when the held folder is
// closed; elsewhere it lasts one call. What cannot go (the folder itself,
// where its removal fails; an entry that could not go back, which keeps it
// from being empty) is noted, for LeftBehind to name: nothing here removes
// an entry it could not put back.
//
// Where the folder cannot be made at all (no room or no inode left for it,
// a quota), a file of a folder in which nobody else can rename or remove the
// run's files is deleted by its name after all, once the name is seen to
// lead to the handle's file: there nothing can take the name in between. In
// a folder others may change the file stays, and its delete fails.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "files_internal.h"

namespace posix {
namespace {

constexpr mode_t PRIVATE_FOLDER_MODE = S_IRWXU;
static_assert(PRIVATE_FOLDER_MODE == 0700, "the run's own folder is the owner's alone");
constexpr int PRIVATE_FOLDER_TRIES = 16;

struct PrivateFolder {
    int parent = -1;  // the folder it lies in
    int fd = -1;
    std::string name;
    uint64_t entries = 0;  // names the entries moved into it, one each
};

// The one for the held folder the restore works in.
PrivateFolder held;

// What stayed behind, in the order it stayed.
struct LeftEntry {
    std::string path;        // below the folder the deletes were in
    std::string formerName;  // the entry's name there; empty for the private folder itself
    bool another;            // the entry is not the handle's file
};
std::vector<LeftEntry> leftBehind;

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// True when another opener holds the file against sharing (an exclusive
// lock, as this layer takes for sharing mode 0). The file is reopened
// through /proc, so that it is the handle's file and no other; where it
// cannot be (a file its owner may not read) nothing holds it for us.
bool HeldAgainstSharing(int pathFd) {
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", pathFd);
    int fd = RetryInterrupted([&] { return open(link, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    if (fd < 0) return false;
    bool locked = RetryInterrupted([&] { return flock(fd, LOCK_SH | LOCK_NB); }) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return locked;
}

// Empties the handle's file through the handle itself (reopened through
// /proc, so that it is that file and no other), before its entry is moved.
// ntfs-3g moves an entry by adding the new name to the file's record and
// then removing the old one; a small work file's data fills its record, and
// on a full volume the record can take no second name. ntfs-3g then puts
// the new name in the folder but not in the record, and an unlink of that
// name finds no such file: the entry stays in the run's folder (and the
// folder with it), and at its old name once moved back. With the data gone
// the name fits. The file is about to be deleted, and only its zeros are
// lost should the delete fail; where the reopen is refused the move goes
// ahead as it is.
void EmptyBeforeMove(int pathFd) {
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", pathFd);
    int fd = RetryInterrupted([&] { return open(link, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    if (fd < 0) return;
    RetryInterrupted([&] { return ftruncate(fd, 0); });
    close(fd);
}

// False, with errno set, where the folder cannot be made.
bool MakePrivateFolder(int parent, PrivateFolder& folder) {
    for (int attempt = 0; attempt < PRIVATE_FOLDER_TRIES; ++attempt) {
        uint32_t random = 0;
        if (getrandom(&random, sizeof random, 0) != sizeof random) random ^= static_cast<uint32_t>(getpid()) + static_cast<uint32_t>(attempt);
        char name[32];
        std::snprintf(name, sizeof name, "nullmark-%08X.NM!", random);
        if (mkdirat(parent, name, PRIVATE_FOLDER_MODE) != 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        // Opened by the name just made: should another have put a folder of
        // theirs there in between, its owner tells. (File systems without
        // owners, as ntfs-3g and exFAT mount them, give every file the same
        // owner and mode; there nobody is another user.)
        int fd = RetryInterrupted([&] { return openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
        struct stat status;
        if (fd >= 0 && fstat(fd, &status) == 0 && status.st_uid == geteuid()) {
            // mkdirat's mode is cut by the umask only, but the folder's
            // group bits can come from a default ACL of the parent instead;
            // the mode is set whole through the open folder. File systems
            // that keep no modes refuse, and there nobody is another user.
            if ((status.st_mode & 07777) != PRIVATE_FOLDER_MODE) fchmod(fd, PRIVATE_FOLDER_MODE);
            folder.parent = parent;
            folder.fd = fd;
            folder.name = name;
            folder.entries = 0;
            return true;
        }
        if (fd >= 0) close(fd);
        errno = EACCES;
        return false;
    }
    errno = EEXIST;
    return false;
}

// Removed only while its name still leads to it, and only when empty (an
// entry that could not go back stays in it, to be found).
// True when an entry of the folder is named already.
bool HoldsNamedEntry(const PrivateFolder& folder) {
    std::string prefix = folder.name + "/";
    for (const LeftEntry& entry : leftBehind)
        if (entry.path.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

// A folder that another has put in its place, or that is gone, is not ours
// to name; nor is one whose entries left in it are named already, which
// keep it (the lines that name them name it).
void RemovePrivateFolder(PrivateFolder& folder) {
    if (folder.fd < 0) return;
    struct stat mine, named;
    if (fstat(folder.fd, &mine) == 0 &&
        fstatat(folder.parent, folder.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(mine, named) &&
        unlinkat(folder.parent, folder.name.c_str(), AT_REMOVEDIR) != 0 &&
        !(errno == ENOTEMPTY && HoldsNamedEntry(folder)))
        leftBehind.push_back(LeftEntry{folder.name, std::string(), false});
    close(folder.fd);
    folder = PrivateFolder{};
}

// Puts an entry back at its name, never over another; false where the file
// system can do neither a rename that refuses to replace nor a link (exFAT
// through FUSE), or where the name was taken meanwhile.
bool MoveBack(const PrivateFolder& folder, const char* inside, int parent, const char* name) {
    if (renameat2(folder.fd, inside, parent, name, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL) return false;
    if (linkat(folder.fd, inside, parent, name, 0) != 0) return false;
    unlinkat(folder.fd, inside, 0);
    return true;
}

// Nobody but the owner of the folder, root and this process's user can
// rename or remove an entry of this user's in it: the folder is theirs or
// root's, and either nobody else may write it or it is sticky. A default
// ACL that lets another write shows in the group bits.
bool OnlyOursCanRename(int parent) {
    struct stat status;
    if (fstat(parent, &status) != 0) return false;
    bool trustedOwner = status.st_uid == geteuid() || status.st_uid == 0;
    bool othersWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return trustedOwner && (!othersWrite || (status.st_mode & S_ISVTX) != 0);
}

// Deletes the entry `name` of `parent` by its name, if it is the file `file`
// is open on: only where nothing can take the name in between.
BOOL UnlinkIfSame(int parent, const char* name, const struct stat& file, int folderError) {
    if (!OnlyOursCanRename(parent)) return FailFromErrno(folderError, FALSE);
    struct stat named;
    if (fstatat(parent, name, &named, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return FailWith(ERROR_FILE_NOT_FOUND, FALSE);
        return FailFromErrno(errno, FALSE);
    }
    if (!SameFile(named, file)) return FailWith(ERROR_ACCESS_DENIED, FALSE);
    if (unlinkat(parent, name, 0) != 0) return FailFromErrno(errno, FALSE);
    return TRUE;
}

// Deletes the entry `name` of `parent` if it is the file `file` is open on.
BOOL DeleteIfSame(PrivateFolder& folder, int parent, const char* name, const struct stat& file) {
    std::string inside = std::to_string(++folder.entries);
    if (renameat(parent, name, folder.fd, inside.c_str()) != 0) {
        if (errno == ENOENT) return FailWith(ERROR_FILE_NOT_FOUND, FALSE);
        return FailFromErrno(errno, FALSE);
    }
    struct stat moved;
    bool same = fstatat(folder.fd, inside.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(moved, file);
    if (same && unlinkat(folder.fd, inside.c_str(), 0) == 0) return TRUE;
    int error = same ? errno : 0;
    // Not the handle's file: it was another's, and goes back where it was;
    // where it cannot, it stays in the folder and is named.
    if (!MoveBack(folder, inside.c_str(), parent, name))
        leftBehind.push_back(LeftEntry{folder.name + "/" + inside, name, !same});
    return same ? FailFromErrno(error, FALSE) : FailWith(ERROR_ACCESS_DENIED, FALSE);
}

}  // namespace

void PreparePrivateFolder(int folderFd) {
    if (held.fd >= 0 && held.parent == folderFd) return;
    if (held.fd >= 0) RemovePrivateFolder(held);
    MakePrivateFolder(folderFd, held);
}

void ReleasePrivateFolder(int folderFd) {
    if (held.fd >= 0 && held.parent == folderFd) RemovePrivateFolder(held);
}

}  // namespace posix

using namespace posix;

BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS informationClass, LPVOID information,
                                DWORD bufferSize) {
    Handle* handle = LookupHandle(file);
    if (handle == nullptr || handle->kind != HandleKind::File || handle->fd < 0)
        return FailWith(ERROR_INVALID_HANDLE, FALSE);
    if (informationClass != FileDispositionInfo || information == nullptr ||
        bufferSize < sizeof(FILE_DISPOSITION_INFO))
        return FailWith(ERROR_INVALID_PARAMETER, FALSE);
    if (!static_cast<const FILE_DISPOSITION_INFO*>(information)->DeleteFile) return TRUE;
    struct stat status;
    if (fstat(handle->fd, &status) != 0) return FailFromErrno(errno, FALSE);
    // Windows deletes no read-only file; folders this layer does not delete.
    if (S_ISDIR(status.st_mode) || IsReadOnly(status)) return FailWith(ERROR_ACCESS_DENIED, FALSE);
    // Nor a file another holds open without delete sharing.
    if (S_ISREG(status.st_mode) && HeldAgainstSharing(handle->fd)) return FailWith(ERROR_SHARING_VIOLATION, FALSE);
    if (handle->openedAs.empty()) return FailWith(ERROR_ACCESS_DENIED, FALSE);
    if (S_ISREG(status.st_mode)) EmptyBeforeMove(handle->fd);

    const std::string& path = handle->openedAs;
    std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos && handle->openedIn != AT_FDCWD) {
        // A file of a held folder: its private folder is kept for the next.
        if (held.fd >= 0 && held.parent != handle->openedIn) RemovePrivateFolder(held);
        if (held.fd < 0 && !MakePrivateFolder(handle->openedIn, held))
            return UnlinkIfSame(handle->openedIn, path.c_str(), status, errno);
        return DeleteIfSame(held, handle->openedIn, path.c_str(), status);
    }
    std::string parentPath = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    int parent =
        RetryInterrupted([&] { return openat(handle->openedIn, parentPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
    if (parent < 0) return FailFromErrno(errno, FALSE);
    PrivateFolder once;
    BOOL deleted = FALSE;
    if (MakePrivateFolder(parent, once)) {
        deleted = DeleteIfSame(once, parent, name.c_str(), status);
        DWORD code = GetLastError();
        RemovePrivateFolder(once);
        SetLastError(code);
    } else {
        deleted = UnlinkIfSame(parent, name.c_str(), status, errno);
    }
    close(parent);
    return deleted;
}

BOOL LeftBehind(DWORD index, LPWSTR path, DWORD pathUnits, LPWSTR formerName, DWORD formerUnits, BOOL* another) {
    if (path == nullptr || formerName == nullptr || another == nullptr) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
    if (index >= leftBehind.size()) return FailWith(ERROR_NO_MORE_FILES, FALSE);
    const LeftEntry& entry = leftBehind[index];
    // The layer's own names are ASCII; a path below the folder is given in
    // the program's form, with backslashes.
    std::u16string below = BytesToUtf16(entry.path.data(), entry.path.size());
    for (char16_t& unit : below)
        if (unit == u'/') unit = u'\\';
    std::u16string former = BytesToUtf16(entry.formerName.data(), entry.formerName.size());
    if (below.size() >= pathUnits || former.size() >= formerUnits) return FailWith(ERROR_INSUFFICIENT_BUFFER, FALSE);
    below.copy(path, below.size());
    path[below.size()] = u'\0';
    former.copy(formerName, former.size());
    formerName[former.size()] = u'\0';
    *another = entry.another ? TRUE : FALSE;
    return TRUE;
}
