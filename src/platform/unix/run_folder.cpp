// The run's own folder, in which each work file is checked before its delete.
//
// POSIX deletes by name only, and in a folder others can write to the name
// may hold another's file by the time of the unlink. So the delete first
// moves the entry at the name, by rename, into a folder of the run's own
// made inside the target folder (mode 0700: nobody else can change what is
// in it); there it is checked to be the run's file, and only then removed
// (delete_own_file.cpp). The folder is named like a work file
// ("nullmark-XXXXXXXX.NM!"), so that one left by a run cut off in the middle
// of a delete stops the next run as work files do.
//
// It is made before the first work file, while the volume still has room
// for a folder (a full one has none, and the deletes come when it is full),
// and removed once the deletes are done. A delete after that makes it again,
// and the folder's release removes it. What cannot go (the folder itself,
// where its removal fails; an entry that could not go back, which keeps it
// from being empty) is noted, for LeftBehindEntries to name: nothing here
// removes an entry it could not put back.
#include "run_folder.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "fault_of.h"
#include "held_folder.h"
#include "retry.h"

namespace native {
namespace {

constexpr mode_t RUN_FOLDER_MODE = S_IRWXU;
static_assert(RUN_FOLDER_MODE == 0700, "the run's own folder is the owner's alone");
constexpr int RUN_FOLDER_TRIES = 16;

struct RunFolder {
    int parent = -1;  // the folder it lies in
    int fd = -1;
    std::string name;
    uint64_t entries = 0;  // names the entries moved into it, one each
};
RunFolder run;

// What stayed behind, in the order it stayed.
std::vector<LeftBehindEntry> leftBehind;

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// False, with errno set, where the folder cannot be made.
bool MakeFolder(int parent, RunFolder& folder) {
    for (int attempt = 0; attempt < RUN_FOLDER_TRIES; ++attempt) {
        uint32_t random = 0;
        if (getrandom(&random, sizeof random, 0) != sizeof random)
            random ^= static_cast<uint32_t>(getpid()) + static_cast<uint32_t>(attempt);
        char name[32];
        std::snprintf(name, sizeof name, "nullmark-%08X.NM!", random);
        if (mkdirat(parent, name, RUN_FOLDER_MODE) != 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        // Opened by the name just made: should another have put a folder of
        // theirs there in between, its owner tells. (File systems without
        // owners, as ntfs-3g and exFAT mount them, give every file the same
        // owner and mode; there nobody is another user.)
        int fd = RetryInterrupted(
            [&] { return openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
        struct stat status;
        if (fd >= 0 && fstat(fd, &status) == 0 && status.st_uid == geteuid()) {
            // mkdirat's mode is cut by the umask only, but the folder's
            // group bits can come from a default ACL of the parent instead;
            // the mode is set whole through the open folder. File systems
            // that keep no modes refuse, and there nobody is another user.
            if ((status.st_mode & 07777) != RUN_FOLDER_MODE) fchmod(fd, RUN_FOLDER_MODE);
            folder = RunFolder{parent, fd, name, 0};
            return true;
        }
        if (fd >= 0) close(fd);
        errno = EACCES;
        return false;
    }
    errno = EEXIST;
    return false;
}

// True when an entry of the folder is named already.
bool HoldsNamedEntry(const RunFolder& folder) {
    std::string prefix = folder.name + "/";
    for (const LeftBehindEntry& entry : leftBehind)
        if (entry.path.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

// Removed only while its name still leads to it, and only when empty. A
// folder that another has put in its place, or that is gone, is not ours to
// name (NotFound); nor is one whose entries left in it are named already,
// which keep it (the lines that name them name it).
Fault RemoveFolder(RunFolder& folder) {
    if (folder.fd < 0) return Fault::None;
    Fault fault = Fault::None;
    struct stat mine, named;
    if (fstat(folder.fd, &mine) != 0 ||
        fstatat(folder.parent, folder.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(mine, named)) {
        fault = Fault::NotFound;
    } else if (unlinkat(folder.parent, folder.name.c_str(), AT_REMOVEDIR) != 0) {
        fault = FaultOfErrno(errno);
        if (!(errno == ENOTEMPTY && HoldsNamedEntry(folder)))
            leftBehind.push_back(LeftBehindEntry{folder.name, std::string(), false});
    }
    close(folder.fd);
    folder = RunFolder{};
    return fault;
}

// The last free inode goes to the fill, not to the run folder: a volume with
// one inode left has room for one work file, and with no run folder the
// deletes go by the checked name where that is safe. Asked only where the
// file system counts inodes (btrfs, for one, tells none).
bool LastInode(int parent) {
    struct statvfs volume;
    return fstatvfs(parent, &volume) == 0 && volume.f_files > 0 && volume.f_favail <= 1;
}

}  // namespace

int RunFolderOf(int parent) {
    if (run.fd >= 0 && run.parent == parent) return run.fd;
    if (run.fd >= 0) RemoveFolder(run);
    return MakeFolder(parent, run) ? run.fd : -1;
}

std::string NextNameInRunFolder() { return std::to_string(++run.entries); }

void NoteLeftInRunFolder(const std::string& inside, const std::string& formerName, bool another) {
    leftBehind.push_back(LeftBehindEntry{run.name + "/" + inside, formerName, another});
}

void DropRunFolder(int parent) {
    if (run.fd >= 0 && run.parent == parent) RemoveFolder(run);
}

void ForgetLeftBehind() { leftBehind.clear(); }

}  // namespace native

using namespace native;

Fault MakeRunFolder(Folder folder) {
    int parent = FolderDescriptor(folder);
    if (parent < 0) return Fault::Other;
    if (!(run.fd >= 0 && run.parent == parent) && LastInode(parent)) return Fault::NoRoom;
    return RunFolderOf(parent) >= 0 ? Fault::None : FaultOfErrno(errno);
}

Fault RemoveRunFolder(Folder folder) {
    int parent = FolderDescriptor(folder);
    if (parent < 0 || run.parent != parent) return Fault::None;
    return RemoveFolder(run);
}

std::vector<LeftBehindEntry> LeftBehindEntries(Folder) { return leftBehind; }
