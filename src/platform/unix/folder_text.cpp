// Folder texts: the argument made absolute, and the system's own path of a
// folder where the argument's text cannot be trusted to name it.
#include "folder_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fault_of.h"
#include "platform/folder.h"
#include "retry.h"

namespace native {
namespace {

constexpr size_t FIRST_PATH_BYTES = PATH_MAX;

std::vector<std::string> Components(const std::string& text) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (start <= text.size()) {
        std::string::size_type end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The name under which `parent` holds the folder `child` is; false, with
// errno set, where none of its entries is that folder. Each entry is asked
// about as it is reached by name, so that a folder with a file system
// mounted on it shows that file system's root, as the child does.
bool NameInParent(int parent, const struct stat& child, std::string& name) {
    int fd = fcntl(parent, F_DUPFD_CLOEXEC, 0);
    DIR* entries = fd < 0 ? nullptr : fdopendir(fd);
    if (entries == nullptr) {
        if (fd >= 0) close(fd);
        return false;
    }
    bool found = false;
    while (struct dirent* entry = readdir(entries)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        struct stat status;
        if (fstatat(parent, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(status, child)) {
            name = entry->d_name;
            found = true;
            break;
        }
    }
    closedir(entries);
    if (!found) errno = ENOENT;
    return found;
}

// The folder's path found by climbing "..", one open folder at a time, and
// naming each folder by the entry its parent holds it under: the system
// gives no text longer than a page for a descriptor (ENAMETOOLONG), and a
// folder deeper than that is still one the user may name.
bool ClimbedPath(int fd, std::string& path) {
    int here = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (here < 0) return false;
    std::vector<std::string> names;
    for (;;) {
        struct stat child, above;
        int parent = RetryInterrupted([&] { return openat(here, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
        if (parent < 0 || fstat(here, &child) != 0 || fstat(parent, &above) != 0) {
            int error = errno;
            if (parent >= 0) close(parent);
            close(here);
            errno = error;
            return false;
        }
        // The root is its own parent.
        if (SameFile(child, above)) {
            close(parent);
            break;
        }
        std::string name;
        bool named = NameInParent(parent, child, name);
        int error = errno;
        close(here);
        here = parent;
        if (!named) {
            close(here);
            errno = error;
            return false;
        }
        names.push_back(name);
    }
    close(here);
    path.clear();
    for (auto name = names.rbegin(); name != names.rend(); ++name) path += "/" + *name;
    if (path.empty()) path = "/";
    return true;
}

}  // namespace

std::string AbsoluteFolderText(const std::string& currentFolder, const std::string& argument) {
    std::string whole = !argument.empty() && argument[0] == '/' ? argument : currentFolder + "/" + argument;
    std::string text = "/";
    for (const std::string& part : Components(whole)) {
        if (part.empty() || part == ".") continue;
        text += part + "/";
    }
    return text;
}

bool HasParentStep(const std::string& argument) {
    for (const std::string& part : Components(argument))
        if (part == "..") return true;
    return false;
}

bool CurrentFolderPath(std::string& path) {
    std::string buffer(FIRST_PATH_BYTES, '\0');
    while (getcwd(&buffer[0], buffer.size()) == nullptr) {
        if (errno != ERANGE) return false;
        buffer.resize(buffer.size() * 2);
    }
    path = buffer.c_str();
    return true;
}

bool RealFolderPath(int fd, std::string& path) {
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    std::string buffer(FIRST_PATH_BYTES, '\0');
    for (;;) {
        ssize_t length = readlink(link, &buffer[0], buffer.size());
        if (length < 0 && errno == ENAMETOOLONG) return ClimbedPath(fd, path);
        if (length < 0) return false;
        if (static_cast<size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<size_t>(length));
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    // The text must lead to this very folder: one removed since it was
    // opened has no path left to give (the system adds " (deleted)").
    struct stat open, named;
    if (buffer.empty() || buffer[0] != '/' || fstat(fd, &open) != 0 || stat(buffer.c_str(), &named) != 0 ||
        open.st_dev != named.st_dev || open.st_ino != named.st_ino) {
        errno = ENOENT;
        return false;
    }
    path = buffer;
    return true;
}

}  // namespace native

using namespace native;

FolderText CurrentFolderText() {
    std::string current;
    if (!CurrentFolderPath(current)) return FolderText{FaultOfErrno(errno), std::string(), false};
    return FolderText{Fault::None, AbsoluteFolderText(current, "."), true};
}

