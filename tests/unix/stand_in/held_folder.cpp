// The held target folder for unix_tests, for a tree whose backend does not
// hold one yet (tests/CMakeLists.txt builds this only while
// src/platform/unix/target_folder.cpp is missing): the folder opened by its
// path and held as one descriptor, and the work files' paths led to that
// descriptor, as held_folder.h says. Nothing more: the folder's text, its
// run folder and its volume are the backend's own.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "fault_of.h"
#include "held_folder.h"
#include "retry.h"

namespace native {
namespace {

int heldFd = -1;
std::string heldBy;  // the path it was held by, ending with one "/"

}  // namespace

int FolderDescriptor(Folder folder) {
    if (folder.id <= 0 || folder.id - 1 != heldFd) return -1;
    return heldFd;
}

bool PlaceOf(const std::string& path, PlaceInFolder& place) {
    std::string::size_type slash = path.find_last_of('/');
    if (heldFd < 0 || slash == std::string::npos) return false;
    std::string name = path.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || path.substr(0, slash + 1) != heldBy) return false;
    place = PlaceInFolder{heldFd, name};
    return true;
}

}  // namespace native

using namespace native;

HeldFolder HoldTargetFolder(const std::string& path) {
    if (heldFd >= 0) ReleaseTargetFolder(Folder{heldFd + 1});
    if (path.empty() || path.back() != '/') return HeldFolder{Fault::NotFound, Folder{0}};
    int fd = RetryInterrupted([&] { return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return HeldFolder{FaultOfErrno(errno), Folder{0}};
    heldFd = fd;
    heldBy = path;
    return HeldFolder{Fault::None, Folder{fd + 1}};
}

void ReleaseTargetFolder(Folder folder) {
    int fd = FolderDescriptor(folder);
    if (fd < 0) return;
    close(fd);
    heldFd = -1;
    heldBy.clear();
}
