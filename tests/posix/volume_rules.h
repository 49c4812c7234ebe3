// The space a process may fill on a volume by the file systems' own
// documented rules and tools, read apart from the POSIX layer's query, for
// the tests of that query (GetDiskFreeSpaceExW):
// - statfs's f_bavail: what a process without rights may fill;
// - ext2, ext3 and ext4, for root: f_bavail and the blocks reserved for root,
//   whose count dumpe2fs reads from the superblock. ext4's statfs documents
//   f_bavail as the free blocks less that reserve and less the clusters it
//   keeps from every writer (2 % of the volume, at most 4,096 clusters), so
//   root may fill f_bavail plus the reserve while f_bavail is above 0. Where
//   the superblock cannot be read (a device this process may not open), all
//   that is known is that root may fill at least f_bavail and less than
//   f_bfree, the kept clusters being more than none.
#pragma once

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace volume_rules {

// The line "NAME: VALUE" of dumpe2fs -h for DEVICE, as a number.
inline bool Dumpe2fsFigure(const std::string& device, const char* name, uint64_t& value) {
    std::string command = "dumpe2fs -h '" + device + "' 2>/dev/null";
    std::FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) return false;
    char line[512];
    bool found = false;
    size_t length = std::strlen(name);
    while (std::fgets(line, sizeof line, out) != nullptr) {
        if (std::strncmp(line, name, length) == 0 && line[length] == ':') {
            unsigned long long n = 0;
            found = std::sscanf(line + length + 1, "%llu", &n) == 1;
            value = n;
        }
    }
    return pclose(out) == 0 && found;
}

// The device node of the file system that holds PATH, by its number.
inline bool DeviceOf(const std::string& path, std::string& device) {
    struct stat here;
    if (stat(path.c_str(), &here) != 0) return false;
    char uevent[96];
    std::snprintf(uevent, sizeof uevent, "/sys/dev/block/%u:%u/uevent", major(here.st_dev), minor(here.st_dev));
    std::FILE* file = std::fopen(uevent, "r");
    if (file == nullptr) return false;
    char line[256];
    bool found = false;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::strncmp(line, "DEVNAME=", 8) == 0) {
            device = std::string("/dev/") + std::string(line + 8, std::strcspn(line + 8, "\n"));
            found = true;
        }
    }
    std::fclose(file);
    return found;
}

// What GetDiskFreeSpaceExW must give for PATH to a process whose effective
// user is EUID: the total, and the free space either exactly (exact) or as
// at least `least` and less than `below`.
struct Figures {
    uint64_t total = 0;
    bool exact = false;
    uint64_t mayUse = 0;
    uint64_t least = 0, below = 0;
    std::string rule;
};

inline bool Expected(const std::string& path, uid_t euid, Figures& out) {
    struct statvfs volume;
    struct statfs kind;
    if (statvfs(path.c_str(), &volume) != 0 || statfs(path.c_str(), &kind) != 0) return false;
    uint64_t unit = volume.f_frsize != 0 ? volume.f_frsize : volume.f_bsize;
    out.total = uint64_t(volume.f_blocks) * unit;
    if (euid != 0 || kind.f_type != EXT4_SUPER_MAGIC) {
        out.exact = true;
        out.mayUse = uint64_t(volume.f_bavail) * unit;
        out.rule = "f_bavail";
        return true;
    }
    std::string device;
    uint64_t reserve = 0;
    if (volume.f_bavail > 0 && DeviceOf(path, device) && Dumpe2fsFigure(device, "Reserved block count", reserve)) {
        out.exact = true;
        out.mayUse = (uint64_t(volume.f_bavail) + reserve) * unit;
        out.rule = "f_bavail and the " + std::to_string(reserve) + " blocks dumpe2fs reads as reserved for root";
        return true;
    }
    out.exact = false;
    out.least = uint64_t(volume.f_bavail) * unit;
    out.below = uint64_t(volume.f_bfree) * unit;
    out.rule = "at least f_bavail, less than f_bfree (the superblock of " + device + " could not be read)";
    return true;
}

}  // namespace volume_rules
