// Drive paths. "C:" is the file system of the current directory, rooted at its
// mount point; no other letter names anything.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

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
    std::string mount = cwd;
    while (mount != "/") {
        std::string::size_type slash = mount.find_last_of('/');
        std::string parent = slash == 0 ? "/" : mount.substr(0, slash);
        struct stat above;
        if (stat(parent.c_str(), &above) != 0 || above.st_dev != here.st_dev) break;
        mount = parent;
    }
    cache.valid = true;
    cache.device = here.st_dev;
    cache.inode = here.st_ino;
    cache.currentDirectory = cwd;
    cache.mountPoint = mount;
    return true;
}

bool IsSeparator(char16_t unit) { return unit == u'\\' || unit == u'/'; }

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
    return true;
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
