// Folder texts: the argument made absolute, and the system's own path of a
// folder where the argument's text cannot be trusted to name it.
#include "folder_text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <vector>

#include "fault_of.h"
#include "platform/folder.h"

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

// Every argument is a folder path here, held by HoldTargetFolder as it is:
// nothing is entered.
FolderPathArgument EnterFolderPathArgument(const std::u16string&) { return FolderPathArgument{Fault::None, false}; }
