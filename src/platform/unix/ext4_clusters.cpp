// ext4 counts its reserved clusters in clusters and its free space, to
// statfs, in blocks. Without bigalloc the two are one; with it a cluster is
// 2^n blocks (16 for 64 KiB clusters of 4 KiB blocks), which neither statfs
// nor sysfs tells, and only the superblock says. Measured on a 1 GiB image
// with 64 KiB clusters: reserved_clusters 327, and f_bfree - f_bavail less
// the root reserve 5,232 blocks, 327 x 16.
#include "ext4_clusters.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "retry.h"

namespace native {
namespace {

// Where the superblock lies on the device, and its fields read here
// (little-endian, as ext4 writes them on every machine).
constexpr off_t SUPERBLOCK_AT = 1024;
constexpr size_t SUPERBLOCK_BYTES = 1024;
constexpr size_t LOG_BLOCK_SIZE_AT = 0x18;
constexpr size_t LOG_CLUSTER_SIZE_AT = 0x1C;
constexpr size_t MAGIC_AT = 0x38;
constexpr size_t RO_COMPAT_AT = 0x64;
constexpr uint32_t EXT4_MAGIC = 0xEF53;
constexpr uint32_t RO_COMPAT_BIGALLOC = 0x200;
constexpr uint32_t LONGEST_LOG_RATIO = 30;

uint32_t LittleEndian(const unsigned char* bytes, size_t at, size_t count) {
    uint32_t value = 0;
    for (size_t i = count; i > 0; --i) value = (value << 8) | bytes[at + i - 1];
    return value;
}

// The device node of the device numbered `device`, as udev names it in
// /dev: sysfs gives its name.
std::string DeviceNode(dev_t device) {
    char uevent[96];
    std::snprintf(uevent, sizeof uevent, "/sys/dev/block/%u:%u/uevent", major(device), minor(device));
    std::FILE* file = std::fopen(uevent, "r");
    if (file == nullptr) return std::string();
    char line[256];
    std::string node;
    while (std::fgets(line, sizeof line, file) != nullptr)
        if (std::strncmp(line, "DEVNAME=", 8) == 0) node = "/dev/" + std::string(line + 8, std::strcspn(line + 8, "\n"));
    std::fclose(file);
    return node;
}

}  // namespace

uint64_t Ext4BlocksPerCluster(int fd) {
    struct stat here;
    if (fstat(fd, &here) != 0) return 1;
    std::string node = DeviceNode(here.st_dev);
    if (node.empty()) return 1;
    int device = RetryInterrupted([&] { return open(node.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); });
    if (device < 0) return 1;
    struct stat status;
    unsigned char superblock[SUPERBLOCK_BYTES] = {};
    // Only the device the folder lies on.
    bool read = fstat(device, &status) == 0 && S_ISBLK(status.st_mode) && status.st_rdev == here.st_dev &&
                RetryInterrupted([&] { return pread(device, superblock, sizeof superblock, SUPERBLOCK_AT); }) ==
                    static_cast<ssize_t>(sizeof superblock);
    close(device);
    if (!read || LittleEndian(superblock, MAGIC_AT, 2) != EXT4_MAGIC) return 1;
    if ((LittleEndian(superblock, RO_COMPAT_AT, 4) & RO_COMPAT_BIGALLOC) == 0) return 1;
    uint32_t logBlock = LittleEndian(superblock, LOG_BLOCK_SIZE_AT, 4);
    uint32_t logCluster = LittleEndian(superblock, LOG_CLUSTER_SIZE_AT, 4);
    if (logCluster < logBlock || logCluster - logBlock > LONGEST_LOG_RATIO) return 1;
    return uint64_t{1} << (logCluster - logBlock);
}

}  // namespace native
