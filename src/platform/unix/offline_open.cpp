// The offline volume opened for this run alone: what the argument names,
// the exclusive open, and the refusal of a volume that something else has
// (mounted, bound to a loop device, a whole disk with partitions).
#include <dirent.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "offline_internal.h"
#include "retry.h"

namespace {

constexpr const char* LOOP_DEVICES = "/sys/block";
constexpr const char* MOUNT_TABLE = "/proc/self/mountinfo";

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A path of the mount table or of sysfs with the kernel's escapes (\040 for
// a blank, \011, \012, \134) turned back into its bytes.
std::string Unescaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            std::string digits = text.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Whether the file at `path` (a mount's source, a loop device's backing
// file) is the image itself.
bool IsImage(const std::string& path, const struct stat& image) {
    struct stat other = {};
    return !path.empty() && path[0] == '/' && stat(path.c_str(), &other) == 0 && SameFile(other, image);
}

// A loop device bound to the image: whoever bound it may mount it or write
// to it while the wipe runs (and the kernel's cache of it would not see the
// wipe's zeros).
bool BoundToLoopDevice(const struct stat& image) {
    DIR* devices = opendir(LOOP_DEVICES);
    if (devices == nullptr) return false;
    bool bound = false;
    while (dirent* entry = readdir(devices)) {
        std::string name = entry->d_name;
        if (name.compare(0, 4, "loop") != 0) continue;
        std::ifstream backing(std::string(LOOP_DEVICES) + "/" + name + "/loop/backing_file");
        std::string path;
        if (std::getline(backing, path) && IsImage(path, image)) bound = true;
    }
    closedir(devices);
    return bound;
}

// A mount whose source is the image itself (a FUSE file system such as
// fuse2fs mounts an image without a loop device).
bool MountedDirectly(const struct stat& image) {
    std::ifstream table(MOUNT_TABLE);
    std::string line;
    while (std::getline(table, line)) {
        // ID PARENT MAJ:MIN ROOT POINT OPTIONS [TAGS...] - TYPE SOURCE OPTIONS
        size_t dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream rest(line.substr(dash + 3));
        std::string type, source;
        if (rest >> type >> source && IsImage(Unescaped(source), image)) return true;
    }
    return false;
}

// A whole disk whose partitions the system lists: the file system to wipe
// is in one of them, and the disk as a whole holds the others too.
bool HasPartitions(const struct stat& device) {
    std::string folder = "/sys/dev/block/" + std::to_string(major(device.st_rdev)) + ":" +
                         std::to_string(minor(device.st_rdev));
    DIR* entries = opendir(folder.c_str());
    if (entries == nullptr) return false;
    bool partitions = false;
    while (dirent* entry = readdir(entries)) {
        if (entry->d_name[0] == '.') continue;
        std::string marker = folder + "/" + entry->d_name + "/partition";
        if (access(marker.c_str(), F_OK) == 0) partitions = true;
    }
    closedir(entries);
    return partitions;
}

Fault Refuse(int descriptor, Fault fault) {
    close(descriptor);
    return fault;
}

}  // namespace

OfflineTarget OfflineTargetOf(const char* path) {
    struct stat status = {};
    if (stat(path, &status) != 0) return OfflineTarget::None;
    if (S_ISBLK(status.st_mode)) return OfflineTarget::BlockDevice;
    if (S_ISREG(status.st_mode)) return OfflineTarget::ImageFile;
    return OfflineTarget::None;
}

Fault OpenOfflineVolume(const char* path, OfflineTarget target, OfflineVolume& volume) {
    volume = OfflineVolume{-1, target, nullptr, true};
    // On a block device O_EXCL is the system's own claim: it fails while
    // the device is mounted, part of a RAID or mapped, or open so by
    // another, and keeps them away while the run holds it.
    int flags = O_RDWR | O_CLOEXEC | (target == OfflineTarget::BlockDevice ? O_EXCL : 0);
    int descriptor = native::RetryInterrupted([&] { return open(path, flags); });
    if (descriptor < 0 && target == OfflineTarget::ImageFile && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        // Read only, to tell the user what the file is before saying that
        // it may not be written.
        volume.writable = false;
        descriptor = native::RetryInterrupted([&] { return open(path, O_RDONLY | O_CLOEXEC); });
    }
    if (descriptor < 0) return native::FaultOfErrno(errno);
    struct stat status = {};
    if (fstat(descriptor, &status) != 0) return Refuse(descriptor, native::FaultOfErrno(errno));
    // The name may have changed between the question and the open.
    bool expected = target == OfflineTarget::BlockDevice ? S_ISBLK(status.st_mode) : S_ISREG(status.st_mode);
    if (!expected) return Refuse(descriptor, Fault::NotFound);
    if (target == OfflineTarget::BlockDevice) {
        if (HasPartitions(status)) return Refuse(descriptor, Fault::NameTaken);
    } else {
        // Another run of this program on the same image waits for nobody.
        if (volume.writable && native::RetryInterrupted([&] { return flock(descriptor, LOCK_EX | LOCK_NB); }) != 0)
            return Refuse(descriptor, native::FaultOfErrno(errno));
        if (BoundToLoopDevice(status) || MountedDirectly(status)) return Refuse(descriptor, Fault::InUse);
    }
    volume.descriptor = descriptor;
    return Fault::None;
}

void native::TransferDirectly(const OfflineVolume& volume, int64_t blockBytes) {
    int sectorBytes = 0;
    if (volume.target != OfflineTarget::BlockDevice || ioctl(volume.descriptor, BLKSSZGET, &sectorBytes) != 0 ||
        sectorBytes <= 0 || sectorBytes > static_cast<int>(OFFLINE_BUFFER_ALIGNMENT) || blockBytes % sectorBytes != 0)
        return;
    int flags = fcntl(volume.descriptor, F_GETFL);
    if (flags >= 0) fcntl(volume.descriptor, F_SETFL, flags | O_DIRECT);
}

void CloseOfflineVolume(OfflineVolume& volume) {
    native::ReleaseExtBitmaps(volume);
    if (volume.descriptor >= 0) close(volume.descriptor);
    volume.descriptor = -1;
}
