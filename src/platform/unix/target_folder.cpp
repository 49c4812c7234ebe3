// The target folder held open: one descriptor for the whole run.
//
// The folder is opened by the path as the user gave it, relative to the
// current folder, so that ".", ".." and links in the user's own path are
// followed as cd follows them; from then on nothing inside it is reached by
// that path again (held_folder.h).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "fault_of.h"
#include "folder_text.h"
#include "held_folder.h"
#include "retry.h"
#include "run_folder.h"

namespace native {
namespace {

// The folder held now, and the texts it is known by: the path it was opened
// by and the text the program prints for it, each ending with one "/".
struct Held {
    intptr_t id = 0;
    int fd = -1;
    std::string heldBy;
    std::string shownAs;
};
Held held;

// A Folder's id counts the folders held, from 1 (id 0 holds nothing): a
// folder let go is never taken for the next one held, which may be given
// its descriptor's number.
intptr_t heldSoFar = 0;

std::string WithOneSeparator(std::string text) {
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    if (text.empty() || text.back() != '/') text += '/';
    return text;
}

// The text of an argument with ".." in it that leads to no folder.
std::string NotFoundText(const std::string& current, const std::string& argument) {
    std::string::size_type end = argument.rfind("..");
    while (end != std::string::npos &&
           !((end == 0 || argument[end - 1] == '/') && (end + 2 == argument.size() || argument[end + 2] == '/')))
        end = end == 0 ? std::string::npos : argument.rfind("..", end - 1);
    std::string lexical = AbsoluteFolderText(current, argument);
    if (end == std::string::npos) return lexical;
    std::string through = argument.substr(0, end + 2);
    int fd = RetryInterrupted([&] { return open(through.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return lexical;
    std::string real;
    bool known = RealFolderPath(fd, real);
    close(fd);
    if (!known) return lexical;
    return AbsoluteFolderText("/", real + "/" + argument.substr(end + 2));
}

}  // namespace

int FolderDescriptor(Folder folder) {
    if (folder.id == 0 || folder.id != held.id) return -1;
    return held.fd;
}

bool PlaceOf(const std::string& path, PlaceInFolder& place) {
    std::string::size_type slash = path.find_last_of('/');
    if (held.fd < 0 || slash == std::string::npos) return false;
    std::string folder = path.substr(0, slash + 1);
    std::string name = path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return false;
    if (folder != held.heldBy && folder != held.shownAs) return false;
    place = PlaceInFolder{held.fd, name};
    return true;
}

}  // namespace native

using namespace native;

HeldFolder HoldTargetFolder(const std::string& path) {
    if (held.fd >= 0) ReleaseTargetFolder(Folder{held.id});
    // A name with a NUL in it would be cut short there, and name another
    // folder; an empty one names none.
    if (path.empty() || path.find('\0') != std::string::npos) return HeldFolder{Fault::NotFound, Folder{0}};
    int fd = RetryInterrupted([&] { return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return HeldFolder{FaultOfErrno(errno), Folder{0}};
    ForgetLeftBehind();
    held = Held{++heldSoFar, fd, WithOneSeparator(path), std::string()};
    return HeldFolder{Fault::None, Folder{held.id}};
}

void ReleaseTargetFolder(Folder folder) {
    int fd = FolderDescriptor(folder);
    if (fd < 0) return;
    // A run folder still there goes with the folder it lies in.
    DropRunFolder(fd);
    close(fd);
    held = Held{};
}

FolderText FolderDisplayText(Folder folder, const std::string& argument) {
    std::string current;
    if (argument.empty() || argument[0] != '/') {
        if (!CurrentFolderPath(current)) return FolderText{FaultOfErrno(errno), std::string(), false};
    }
    int fd = FolderDescriptor(folder);
    std::string text;
    // ".." after a link is the link's target's parent, not the folder the
    // text before it names: only the system can say where it led.
    if (fd >= 0 && HasParentStep(argument)) {
        std::string real;
        if (!RealFolderPath(fd, real)) return FolderText{FaultOfErrno(errno), std::string(), false};
        text = AbsoluteFolderText("/", real);
    } else if (HasParentStep(argument)) {
        // No folder at the argument: the folder its part up to the last ".."
        // leads to, where there is one, by its own path, and the rest after
        // it; else the text as it stands.
        text = NotFoundText(current, argument);
    } else {
        text = AbsoluteFolderText(current, argument);
    }
    // The work files' paths begin with this text from now on.
    if (fd >= 0) held.shownAs = text;
    return FolderText{Fault::None, text, true};
}
