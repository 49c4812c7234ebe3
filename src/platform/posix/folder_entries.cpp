// Which file system holds a folder, as far as its folders keep deleted names.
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

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "posix_internal.h"

using namespace posix;

namespace {

constexpr const char* MOUNT_TABLE = "/proc/self/mountinfo";
constexpr const char* FUSE_TYPE = "fuse.";
constexpr const char* FUSE_BLOCK_TYPE = "fuseblk";

// Subtypes of FUSE drivers known to keep FAT's or exFAT's folders.
struct Subtype {
    const char* name;
    DWORD kind;
};
constexpr Subtype SUBTYPES[] = {{"fusefat", FOLDER_ENTRIES_FAT}, {"exfat", FOLDER_ENTRIES_EXFAT}};

// Where a boot sector names its file system, and the name.
struct BootName {
    size_t offset;
    const char* name;
    DWORD kind;
};
constexpr size_t BOOT_SECTOR_BYTES = 512;
constexpr BootName BOOT_NAMES[] = {
    {3, "EXFAT   ", FOLDER_ENTRIES_EXFAT},
    {82, "FAT32   ", FOLDER_ENTRIES_FAT},
    {54, "FAT12   ", FOLDER_ENTRIES_FAT},
    {54, "FAT16   ", FOLDER_ENTRIES_FAT},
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
DWORD BootSectorKind(const std::string& source, dev_t device) {
    int fd = RetryInterrupted([&] { return open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); });
    if (fd < 0) return FOLDER_ENTRIES_OTHER;
    struct stat status;
    char sector[BOOT_SECTOR_BYTES] = {};
    bool read = fstat(fd, &status) == 0 && S_ISBLK(status.st_mode) && status.st_rdev == device &&
                RetryInterrupted([&] { return pread(fd, sector, sizeof sector, 0); }) ==
                    static_cast<ssize_t>(sizeof sector);
    close(fd);
    if (!read) return FOLDER_ENTRIES_OTHER;
    for (const BootName& boot : BOOT_NAMES)
        if (std::memcmp(sector + boot.offset, boot.name, std::strlen(boot.name)) == 0) return boot.kind;
    return FOLDER_ENTRIES_OTHER;
}

DWORD FuseKind(dev_t device) {
    std::string type, source;
    if (!MountOf(device, type, source)) return FOLDER_ENTRIES_OTHER;
    if (type == FUSE_BLOCK_TYPE) return BootSectorKind(source, device);
    if (type.rfind(FUSE_TYPE, 0) != 0) return FOLDER_ENTRIES_OTHER;
    std::string subtype = type.substr(std::strlen(FUSE_TYPE));
    for (const Subtype& known : SUBTYPES)
        if (subtype == known.name) return known.kind;
    return FOLDER_ENTRIES_OTHER;
}

}  // namespace

DWORD FolderEntryKind(LPCWSTR folderPath) {
    int fd = OpenFolder(folderPath);
    if (fd < 0) return FOLDER_ENTRIES_OTHER;
    struct statfs kind;
    struct stat status;
    bool known = fstatfs(fd, &kind) == 0 && fstat(fd, &status) == 0;
    int error = errno;
    close(fd);
    if (!known) return FailFromErrno(error, FOLDER_ENTRIES_OTHER);
    SetLastError(ERROR_SUCCESS);
    switch (kind.f_type) {
    case MSDOS_SUPER_MAGIC:
        return FOLDER_ENTRIES_FAT;
    case EXFAT_SUPER_MAGIC:
        return FOLDER_ENTRIES_EXFAT;
    case FUSE_SUPER_MAGIC:
        return FuseKind(status.st_dev);
    default:
        return FOLDER_ENTRIES_OTHER;
    }
}
