// GetDiskFreeSpaceA over statvfs.
//
// The free figure is the blocks this process may really fill: f_bavail.
// f_bfree also counts blocks the file system keeps back, and a wipe that
// believed in them would never see the volume report 0 free bytes. The one
// exception is the share ext2, ext3 and ext4 keep for root (5 % by default):
// a wipe run as root can fill it, and leaving it out would leave that much
// of the deleted data on the disk. ext4 also keeps clusters that even root
// cannot have; it tells how many in sysfs, and they stay out of the figure.
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

#include "files_internal.h"

namespace posix {
namespace {

constexpr uint64_t SECTOR_BYTES = 512;
constexpr uint64_t LARGEST_COUNT = 0xFFFFFFFFu;
constexpr uint64_t LARGEST_SECTORS_PER_CLUSTER = 0x80000000u;

uint64_t SaturatingProduct(uint64_t a, uint64_t b) {
    if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
    return a * b;
}

bool NamesDriveC(LPCSTR rootPathName) {
    if (rootPathName == nullptr) return true;  // the current directory's volume
    return (rootPathName[0] == 'C' || rootPathName[0] == 'c') && rootPathName[1] == ':' && rootPathName[2] == '\\' &&
           rootPathName[3] == '\0';
}

// The clusters ext4 keeps from every writer, root included, for the volume of
// the current directory; 0 where sysfs does not tell.
uint64_t Ext4ClustersKeptFromRoot() {
    struct stat here;
    if (stat(".", &here) != 0) return 0;
    char link[64];
    std::snprintf(link, sizeof link, "/sys/dev/block/%u:%u", major(here.st_dev), minor(here.st_dev));
    char target[PATH_MAX];
    ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0) return 0;
    target[length] = '\0';
    std::string device(target);
    device = device.substr(device.find_last_of('/') + 1);
    std::FILE* file = std::fopen(("/sys/fs/ext4/" + device + "/reserved_clusters").c_str(), "r");
    if (file == nullptr) return 0;
    unsigned long long clusters = 0;
    if (std::fscanf(file, "%llu", &clusters) != 1) clusters = 0;
    std::fclose(file);
    return clusters;
}

uint64_t FreeBlocksForThisProcess(const struct statvfs& volume) {
    if (geteuid() != 0) return volume.f_bavail;
    struct statfs kind;
    if (statfs(".", &kind) != 0 || kind.f_type != EXT4_SUPER_MAGIC) return volume.f_bavail;
    uint64_t kept = Ext4ClustersKeptFromRoot();
    if (volume.f_bfree <= kept) return 0;
    uint64_t usable = volume.f_bfree - kept;
    return usable > volume.f_bavail ? usable : volume.f_bavail;
}

}  // namespace

VolumeFigures FiguresFromBlocks(uint64_t fragmentSize, uint64_t availableBlocks, uint64_t totalBlocks) {
    uint64_t sectorsPerCluster = 1;
    uint64_t freeClusters = 0;
    uint64_t totalClusters = 0;
    if (fragmentSize >= SECTOR_BYTES && fragmentSize % SECTOR_BYTES == 0) {
        sectorsPerCluster = fragmentSize / SECTOR_BYTES;
        freeClusters = availableBlocks;
        totalClusters = totalBlocks;
    } else {
        // Odd fragment sizes are counted in whole sectors, rounded down so
        // that free space is never overstated.
        freeClusters = SaturatingProduct(availableBlocks, fragmentSize) / SECTOR_BYTES;
        totalClusters = SaturatingProduct(totalBlocks, fragmentSize) / SECTOR_BYTES;
    }
    // Halving a count drops at most one cluster of the old size: the figure
    // may come out below the true one, never above it.
    while ((freeClusters > LARGEST_COUNT || totalClusters > LARGEST_COUNT) &&
           sectorsPerCluster < LARGEST_SECTORS_PER_CLUSTER) {
        sectorsPerCluster *= 2;
        freeClusters /= 2;
        totalClusters /= 2;
    }
    if (freeClusters > LARGEST_COUNT) freeClusters = LARGEST_COUNT;
    if (totalClusters > LARGEST_COUNT) totalClusters = LARGEST_COUNT;
    return VolumeFigures{static_cast<DWORD>(sectorsPerCluster), static_cast<DWORD>(SECTOR_BYTES),
                         static_cast<DWORD>(freeClusters), static_cast<DWORD>(totalClusters)};
}

}  // namespace posix

using namespace posix;

BOOL GetDiskFreeSpaceA(LPCSTR rootPathName, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                       LPDWORD numberOfFreeClusters, LPDWORD totalNumberOfClusters) {
    // Only C: names a volume here: the file system of the current directory.
    if (!NamesDriveC(rootPathName)) return FailWith(ERROR_PATH_NOT_FOUND, FALSE);
    struct statvfs volume;
    while (statvfs(".", &volume) != 0) {
        if (errno != EINTR) return FailFromErrno(errno, FALSE);
    }
    uint64_t fragmentSize = volume.f_frsize != 0 ? volume.f_frsize : volume.f_bsize;
    VolumeFigures figures = FiguresFromBlocks(fragmentSize, FreeBlocksForThisProcess(volume), volume.f_blocks);
    if (sectorsPerCluster != nullptr) *sectorsPerCluster = figures.sectorsPerCluster;
    if (bytesPerSector != nullptr) *bytesPerSector = figures.bytesPerSector;
    if (numberOfFreeClusters != nullptr) *numberOfFreeClusters = figures.freeClusters;
    if (totalNumberOfClusters != nullptr) *totalNumberOfClusters = figures.totalClusters;
    return TRUE;
}
