// Which file system holds the folder, as far as its folders keep deleted
// names, and the longest name a file in it can be made with.
//
// The kernel's vfat and exfat drivers say so by the file system's magic
// number. A file system in user space is FUSE to statfs; its mount in
// /proc/self/mountinfo names it by its subtype ("fuse.fusefat"), where the
// driver gives one. exfat-fuse gives none (its mounts are plain "fuseblk"),
// so for a block device the first sector tells: the boot sector names exFAT
// and FAT32 there (read where this process may read the device: root).
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "held_folder.h"
#include "platform/volume.h"
#include "retry.h"

using namespace native;

namespace {

constexpr const char* MOUNT_TABLE = "/proc/self/mountinfo";
constexpr const char* FUSE_TYPE = "fuse.";
constexpr const char* FUSE_BLOCK_TYPE = "fuseblk";
// The longest name FAT's long names, exFAT and the other file systems of
// Linux hold; the names are the program's own, ASCII, one unit a byte. The
// folder is held open and every name is made relative to it, so no limit on
// a whole path applies.
constexpr int64_t LONGEST_NAME = 255;

// Subtypes of FUSE drivers known to keep FAT's or exFAT's folders.
struct Subtype {
    const char* name;
    EntryKeeping keeping;
};
constexpr Subtype SUBTYPES[] = {{"fusefat", EntryKeeping::Fat}, {"exfat", EntryKeeping::ExFat}};

// Where a boot sector names its file system, and the name.
struct BootName {
    size_t offset;
    const char* name;
    EntryKeeping keeping;
};
constexpr size_t BOOT_SECTOR_BYTES = 512;
constexpr BootName BOOT_NAMES[] = {
    {3, "EXFAT   ", EntryKeeping::ExFat},
    {82, "FAT32   ", EntryKeeping::Fat},
    {54, "FAT12   ", EntryKeeping::Fat},
    {54, "FAT16   ", EntryKeeping::Fat},
};

// mountinfo writes a blank, a tab, a line end and a backslash as \ooo.
std::string Unescaped(const std::string& field) {
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            int code = 0;
            bool octal = true;
            for (size_t k = 1; k <= 3; ++k) {
                char digit = field[i + k];
                octal = octal && digit >= '0' && digit <= '7';
                code = code * 8 + (digit - '0');
            }
            if (octal) {
                text += static_cast<char>(code);
                i += 3;
                continue;
            }
        }
        text += field[i];
    }
    return text;
}

// The file system's type and source in the mount table for the device, false
// where no mount of it is listed.
bool MountOf(dev_t device, std::string& type, std::string& source) {
    std::ifstream table(MOUNT_TABLE);
    std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, numbers, field;
        fields >> id >> parent >> numbers;
        if (numbers != wanted) continue;
        // The optional fields end at a lone "-"; the type and source follow.
        while (fields >> field && field != "-") {
        }
        if (fields >> type >> source) {
            source = Unescaped(source);
            return true;
        }
    }
    return false;
}

// The kind the first sector of the block device names; only the device the
// folder lies on.
EntryKeeping BootSectorKeeping(const std::string& source, dev_t device) {
    int fd = RetryInterrupted([&] { return open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); });
    if (fd < 0) return EntryKeeping::Other;
    struct stat status;
    char sector[BOOT_SECTOR_BYTES] = {};
    bool read = fstat(fd, &status) == 0 && S_ISBLK(status.st_mode) && status.st_rdev == device &&
                RetryInterrupted([&] { return pread(fd, sector, sizeof sector, 0); }) ==
                    static_cast<ssize_t>(sizeof sector);
    close(fd);
    if (!read) return EntryKeeping::Other;
    for (const BootName& boot : BOOT_NAMES)
        if (std::memcmp(sector + boot.offset, boot.name, std::strlen(boot.name)) == 0) return boot.keeping;
    return EntryKeeping::Other;
}

EntryKeeping FuseKeeping(dev_t device) {
    std::string type, source;
    if (!MountOf(device, type, source)) return EntryKeeping::Other;
    if (type == FUSE_BLOCK_TYPE) return BootSectorKeeping(source, device);
    if (type.rfind(FUSE_TYPE, 0) != 0) return EntryKeeping::Other;
    std::string subtype = type.substr(std::strlen(FUSE_TYPE));
    for (const Subtype& known : SUBTYPES)
        if (subtype == known.name) return known.keeping;
    return EntryKeeping::Other;
}

EntryKeeping KeepingOf(const struct statfs& kind, const struct stat& status) {
    switch (kind.f_type) {
    case MSDOS_SUPER_MAGIC:
        return EntryKeeping::Fat;
    case EXFAT_SUPER_MAGIC:
        return EntryKeeping::ExFat;
    case FUSE_SUPER_MAGIC:
        return FuseKeeping(status.st_dev);
    default:
        return EntryKeeping::Other;
    }
}

}  // namespace

FolderEntries ReadFolderEntries(Folder folder) {
    int fd = FolderDescriptor(folder);
    struct statfs kind;
    struct stat status;
    if (fd < 0 || fstatfs(fd, &kind) != 0 || fstat(fd, &status) != 0) return FolderEntries{EntryKeeping::Other, 0};
    int64_t longest = kind.f_namelen > 0 ? std::min<int64_t>(LONGEST_NAME, kind.f_namelen) : LONGEST_NAME;
    return FolderEntries{KeepingOf(kind, status), longest};
}
