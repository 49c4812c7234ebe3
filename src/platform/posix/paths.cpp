// Drive paths. "C:" is the file system of the current directory, rooted at its
// mount point; no other letter names anything.
//
// A Windows path is turned into a place once, here, for every call that
// takes one. Paths inside a folder the program holds open, and inside the
// current directory it was told of, lead to that folder itself: a folder
// descriptor, or the process's own current directory, and never the path
// that named it. A wipe runs for hours in folders others may write to; if
// every call went by the whole path, renaming the folder and leaving a link
// under its old name would send the rest of the work, and the restore's
// deletes, into whatever folder the link names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "platform/path_text.h"
#include "posix_internal.h"

namespace posix {
namespace {

// The walk up to the mount point costs a stat per level; the restore phase
// asks for up to ten million paths, so the answer is kept while the current
// directory stays the same: the same file and the same path (a removed
// folder's inode number can come back for a new one elsewhere).
struct DriveCache {
    bool valid = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string currentDirectory;
    std::string mountPoint;
};
thread_local DriveCache cache;

// How many folders the current directory lies below the mount point of its
// file system, found by climbing "..", one open folder at a time: a path
// deeper than PATH_MAX cannot be handed to stat, and a walk by paths would
// stop at the first one too long and take the current directory for the
// mount point.
bool LevelsBelowMount(const struct stat& here, size_t& levels) {
    int fd = RetryInterrupted([] { return open(".", O_PATH | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return FailFromErrno(errno, false);
    struct stat current = here;
    levels = 0;
    for (;;) {
        int parent = RetryInterrupted([&] { return openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC); });
        if (parent < 0) {
            int error = errno;
            close(fd);
            return FailFromErrno(error, false);
        }
        close(fd);
        fd = parent;
        struct stat above;
        if (fstat(fd, &above) != 0) {
            int error = errno;
            close(fd);
            return FailFromErrno(error, false);
        }
        // Another device is the next file system; the root is its own parent.
        if (above.st_dev != here.st_dev || above.st_ino == current.st_ino) break;
        current = above;
        ++levels;
    }
    close(fd);
    return true;
}

bool Refresh() {
    struct stat here;
    if (stat(".", &here) != 0) return FailFromErrno(errno, false);
    std::string buffer(PATH_MAX, '\0');
    while (getcwd(&buffer[0], buffer.size()) == nullptr) {
        if (errno != ERANGE) return FailFromErrno(errno, false);
        buffer.resize(buffer.size() * 2);
    }
    std::string cwd = buffer.c_str();
    if (cache.valid && cache.device == here.st_dev && cache.inode == here.st_ino && cache.currentDirectory == cwd)
        return true;
    size_t levels = 0;
    if (!LevelsBelowMount(here, levels)) return false;
    std::string mount = cwd;
    for (size_t level = 0; level < levels && mount != "/"; ++level) {
        std::string::size_type slash = mount.find_last_of('/');
        mount = slash == 0 ? "/" : mount.substr(0, slash);
    }
    cache.valid = true;
    cache.device = here.st_dev;
    cache.inode = here.st_ino;
    cache.currentDirectory = cwd;
    cache.mountPoint = mount;
    return true;
}

// The current directory as last reported to the program, and whether that
// text names it faithfully: a backslash within a name below the mount point
// reads back as a separator, so the text would name another folder.
struct ReportedDirectory {
    bool valid = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::u16string text;
    bool faithful = true;
};
ReportedDirectory reported;

struct HeldFolder {
    int fd;
    std::u16string text;  // the Windows path it was opened by
};
std::vector<HeldFolder> heldFolders;

// The folder's text as a prefix to match: trailing separators dropped, except
// after a drive ("C:\" is the root, "C:" the current directory).
std::u16string FolderPrefix(const std::u16string& folder) {
    std::u16string prefix = folder;
    while (!prefix.empty() && IsSeparator(prefix.back())) prefix.pop_back();
    if (prefix.size() == 2 && prefix[1] == u':' && folder.size() > 2) prefix += u'\\';
    return prefix;
}

// True when `path` lies in the folder; `rest` is then the part below it,
// without its leading separators.
bool InFolder(const std::u16string& path, const std::u16string& folder, std::u16string& rest) {
    std::u16string prefix = FolderPrefix(folder);
    if (prefix.empty() || path.compare(0, prefix.size(), prefix) != 0) return false;
    if (path.size() > prefix.size() && !IsSeparator(prefix.back()) && !IsSeparator(path[prefix.size()])) return false;
    size_t start = prefix.size();
    while (start < path.size() && IsSeparator(path[start])) ++start;
    rest = path.substr(start);
    return true;
}

// The part below a folder as a relative POSIX path; false where it holds a
// ".." that would climb out of the folder: such a path goes by its text.
bool RelativePart(const std::u16string& rest, std::string& out) {
    std::string bytes = Utf16ToBytes(rest.data(), rest.size());
    for (char& byte : bytes)
        if (byte == '\\') byte = '/';
    std::string::size_type start = 0;
    while (start <= bytes.size()) {
        std::string::size_type end = bytes.find('/', start);
        if (end == std::string::npos) end = bytes.size();
        if (bytes.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    out = bytes.empty() ? std::string(".") : bytes;
    return true;
}

bool StillCurrent(const ReportedDirectory& directory) {
    struct stat here;
    return directory.valid && stat(".", &here) == 0 && here.st_dev == directory.device &&
           here.st_ino == directory.inode;
}

}  // namespace

bool DriveRoot(std::string& mountPoint) {
    if (!Refresh()) return false;
    mountPoint = cache.mountPoint;
    return true;
}

bool WindowsCurrentDirectory(std::u16string& out) {
    if (!Refresh()) return false;
    std::string below = cache.currentDirectory.substr(cache.mountPoint == "/" ? 1 : cache.mountPoint.size());
    if (!below.empty() && below[0] == '/') below.erase(0, 1);
    std::u16string text = u"C:\\" + BytesToUtf16(below.data(), below.size());
    for (char16_t& unit : text)
        if (unit == u'/') unit = u'\\';
    out = text;
    reported.valid = true;
    reported.device = cache.device;
    reported.inode = cache.inode;
    reported.text = text;
    reported.faithful = below.find('\\') == std::string::npos;
    return true;
}

void HoldFolderAt(int fd, const std::u16string& windowsPath) {
    heldFolders.push_back(HeldFolder{fd, windowsPath});
    // The deepest folder answers for the paths inside it.
    std::stable_sort(heldFolders.begin(), heldFolders.end(), [](const HeldFolder& a, const HeldFolder& b) {
        return FolderPrefix(a.text).size() > FolderPrefix(b.text).size();
    });
}

void ForgetFolder(int fd) {
    heldFolders.erase(std::remove_if(heldFolders.begin(), heldFolders.end(),
                                     [fd](const HeldFolder& held) { return held.fd == fd; }),
                      heldFolders.end());
}

bool Locate(const char16_t* windowsPath, Location& out) {
    if (windowsPath == nullptr) return FailWith(ERROR_INVALID_PARAMETER, false);
    std::u16string path(windowsPath);
    std::u16string rest;
    for (const HeldFolder& held : heldFolders) {
        if (InFolder(path, held.text, rest) && RelativePart(rest, out.path)) {
            out.folder = held.fd;
            return true;
        }
    }
    if (StillCurrent(reported) && InFolder(path, reported.text, rest)) {
        if (!reported.faithful) return FailWith(ERROR_PATH_NOT_FOUND, false);
        if (RelativePart(rest, out.path)) {
            out.folder = AT_FDCWD;
            return true;
        }
    }
    out.folder = AT_FDCWD;
    return PosixPath(windowsPath, out.path);
}

int OpenFolder(const char16_t* windowsPath) {
    Location place;
    if (!Locate(windowsPath, place)) return -1;
    int fd = RetryInterrupted([&] { return openat(place.folder, place.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return FailFromErrno(errno, -1);
    return fd;
}

bool PosixPath(const char16_t* windowsPath, std::string& out) {
    if (windowsPath == nullptr) return FailWith(ERROR_INVALID_PARAMETER, false);
    std::u16string path(windowsPath);
    if (path.empty()) return FailWith(ERROR_PATH_NOT_FOUND, false);
    std::u16string rest = path;
    bool fromRoot = false;
    if (path.size() >= 2 && path[1] == u':') {
        if (path[0] != u'C' && path[0] != u'c') return FailWith(ERROR_PATH_NOT_FOUND, false);
        rest = path.substr(2);
        fromRoot = !rest.empty() && IsSeparator(rest[0]);
    } else if (IsSeparator(path[0])) {
        // "\\server\share" names a network share, which this system has not.
        if (path.size() >= 2 && IsSeparator(path[1])) return FailWith(ERROR_PATH_NOT_FOUND, false);
        fromRoot = true;
    }
    std::string bytes = Utf16ToBytes(rest.data(), rest.size());
    if (bytes.find('\0') != std::string::npos) return FailWith(ERROR_INVALID_NAME, false);
    for (char& byte : bytes)
        if (byte == '\\') byte = '/';
    if (fromRoot) {
        std::string mount;
        if (!DriveRoot(mount)) return false;
        out = (mount == "/" ? std::string() : mount) + bytes;
    } else {
        out = bytes.empty() ? std::string(".") : bytes;
    }
    return true;
}

}  // namespace posix
