// The delete of the run's own file: only the very file the run created at
// the name, checked where nothing can take its place (run_folder.cpp).
//
// The name is first opened as it stands (O_PATH | O_NOFOLLOW: a link
// itself, never what it points to, and nothing of a device or a FIFO is
// opened), and that entry's identity is compared with the one the create
// read. The open entry keeps its inode, so its device and inode numbers name
// it alone while it is open; the entry moved into the run folder is checked
// against them there, and removed only then. An entry that is not the run's
// file goes back where it was, never over anything that took the name
// meanwhile.
//
// Where the run folder cannot be made (no room or no inode left for it, a
// quota), the file of a folder in which nobody else can rename or remove the
// run's files is deleted by its name after all, once the name is seen to
// lead to the run's file: there nothing can take the name in between. In a
// folder others may change, the file stays.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "held_folder.h"
#include "identity.h"
#include "platform/work_file.h"
#include "retry.h"
#include "run_folder.h"

namespace native {
namespace {

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// What is at the name now.
enum class Found { Gone, Ours, NotOurs, Unknown };

// Only the system's word that the name is not there counts as gone; a
// denial or an I/O error leaves it unknown. For Ours, `entry` stays open on
// the file (O_PATH) and `status` describes it.
Found LookAt(const PlaceInFolder& place, const FileIdentity* own, int& entry, struct stat& status) {
    entry = RetryInterrupted(
        [&] { return openat(place.folder, place.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); });
    if (entry < 0) return errno == ENOENT ? Found::Gone : Found::Unknown;
    Found found = Found::Unknown;
    if (fstat(entry, &status) != 0) {
        found = Found::Unknown;
    } else if (own == nullptr || !S_ISREG(status.st_mode)) {
        // A folder, a link, a FIFO or a device is never a file the run made.
        found = Found::NotOurs;
    } else if (own->known) {
        FileIdentity there = IdentityOf(entry);
        if (there.known) found = SameIdentity(there, *own) ? Found::Ours : Found::NotOurs;
    }
    if (found != Found::Ours) {
        close(entry);
        entry = -1;
    }
    return found;
}

// Empties the run's file, open through the name again and checked to be
// the same file, before its entry is moved. ntfs-3g moves an entry by
// adding the new name to the file's record and then removing the old one; a
// small work file's data fills its record, and on a full volume the record
// can take no second name. ntfs-3g then puts the new name in the folder but
// not in the record, and an unlink of that name finds no such file: the
// entry stays in the run's folder (and the folder with it), and at its old
// name once moved back. With the data gone the name fits. The file is about
// to be deleted, and only its zeros are lost should the delete fail; where
// the open is refused the move goes ahead as it is.
void EmptyBeforeMove(const PlaceInFolder& place, const struct stat& file) {
    int fd = RetryInterrupted([&] {
        return openat(place.folder, place.name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    });
    if (fd < 0) return;
    struct stat opened;
    if (fstat(fd, &opened) == 0 && SameFile(opened, file)) RetryInterrupted([&] { return ftruncate(fd, 0); });
    close(fd);
}

// A plain rename, on every file system alike (exFAT through FUSE has no
// rename that refuses to replace): the name inside the run folder is a fresh
// one, in a folder nobody else can make entries in, so there is nothing it
// could replace.
int MoveIntoRunFolder(const PlaceInFolder& place, int runFolder, const std::string& inside) {
    return renameat(place.folder, place.name.c_str(), runFolder, inside.c_str());
}

// Puts an entry back at its name, never over another; false where the file
// system can do neither a rename that refuses to replace nor a link (exFAT
// through FUSE), or where the name was taken meanwhile.
bool MoveBack(int runFolder, const std::string& inside, const PlaceInFolder& place) {
    if (renameat2(runFolder, inside.c_str(), place.folder, place.name.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL) return false;
    if (linkat(runFolder, inside.c_str(), place.folder, place.name.c_str(), 0) != 0) return false;
    unlinkat(runFolder, inside.c_str(), 0);
    return true;
}

// Nobody but the owner of the folder, root and this process's user can
// rename or remove an entry of this user's in it: the folder is theirs or
// root's, and either nobody else may write it or it is sticky. A default
// ACL that lets another write shows in the group bits.
bool OnlyOursCanRename(int folder) {
    struct stat status;
    if (fstat(folder, &status) != 0) return false;
    bool trustedOwner = status.st_uid == geteuid() || status.st_uid == 0;
    bool othersWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return trustedOwner && (!othersWrite || (status.st_mode & S_ISVTX) != 0);
}

// What became of one try: errno is kept for a failure.
enum class Tried { Deleted, Failed, NotTheFile };

Tried UnlinkIfSame(const PlaceInFolder& place, const struct stat& file) {
    if (!OnlyOursCanRename(place.folder)) return Tried::Failed;
    struct stat named;
    if (fstatat(place.folder, place.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return Tried::Failed;
    if (!SameFile(named, file)) return Tried::NotTheFile;
    return unlinkat(place.folder, place.name.c_str(), 0) == 0 ? Tried::Deleted : Tried::Failed;
}

Tried DeleteIfSame(const PlaceInFolder& place, int runFolder, const struct stat& file) {
    std::string inside = NextNameInRunFolder();
    if (MoveIntoRunFolder(place, runFolder, inside) != 0) return Tried::Failed;
    struct stat moved;
    bool same = fstatat(runFolder, inside.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(moved, file);
    if (same && unlinkat(runFolder, inside.c_str(), 0) == 0) return Tried::Deleted;
    int error = errno;
    // Not the run's file: another's, which goes back where it was; where it
    // cannot, it stays in the folder and is named.
    if (!MoveBack(runFolder, inside, place)) NoteLeftInRunFolder(inside, place.name, !same);
    errno = error;
    return same ? Tried::Failed : Tried::NotTheFile;
}

}  // namespace
}  // namespace native

using namespace native;

DeleteOutcome DeleteOwnWorkFile(const std::string& path, const FileIdentity* own) {
    PlaceInFolder place;
    if (!PlaceOf(path, place)) return DeleteOutcome::Left;
    int entry = -1;
    struct stat file;
    Found before = LookAt(place, own, entry, file);
    if (before == Found::Gone) return DeleteOutcome::Gone;
    if (before == Found::NotOurs) return DeleteOutcome::NotOurs;
    if (before == Found::Unknown) return DeleteOutcome::Left;

    EmptyBeforeMove(place, file);
    int runFolder = RunFolderOf(place.folder);
    Tried tried = runFolder >= 0 ? DeleteIfSame(place, runFolder, file) : UnlinkIfSame(place, file);
    bool noRoom = tried == Tried::Failed && (errno == ENOSPC || errno == EDQUOT);
    close(entry);

    // Asked again rather than taken on trust: a file the system kept
    // (immutable, on a volume that failed the delete) keeps up to 2 GB of the
    // volume full, and the user must hear of it. A file that could not go
    // back from the run folder is named from there (LeftBehindEntries).
    int again = -1;
    struct stat now;
    Found after = LookAt(place, own, again, now);
    if (again >= 0) close(again);
    if (after == Found::Gone || (after == Found::NotOurs && tried == Tried::Deleted)) return DeleteOutcome::Deleted;
    if (after == Found::NotOurs) return DeleteOutcome::NotOurs;
    return after == Found::Ours && noRoom ? DeleteOutcome::NoRoom : DeleteOutcome::Left;
}
