// The volume's figures over fstatvfs on the held folder: a folder with
// another file system mounted on it answers for that one.
//
// The free figure is the blocks this process may really fill: f_bavail.
// f_bfree also counts blocks the file system keeps back, and a wipe that
// believed in them would never see the volume report 0 free bytes. The one
// exception is the share ext2, ext3 and ext4 keep for root (5 % by default):
// a wipe run as root can fill it, and leaving it out would leave that much
// of the deleted data on the disk. ext4 also keeps clusters that even root
// cannot have (2 % of the volume, at most 4,096 clusters); it tells how many
// in sysfs, and they stay out of the figure. They, and XFS's reserve pool,
// are the free space kept from every writer, which only a trim reaches.
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "ext4.h"
#include "ext4_clusters.h"
#include "fault_of.h"
#include "held_folder.h"
#include "platform/volume.h"
#include "retry.h"

namespace native {
namespace {

// XFS's reserve pool, as XFS_IOC_GET_RESBLKS gives it (the kernel's
// xfs_fsop_resblks): the blocks set aside and those of them still free,
// in the file system's blocks.
struct XfsReserve {
    uint64_t resblks;
    uint64_t resblksAvail;
};
static_assert(sizeof(XfsReserve) == 16, "the kernel's record is two 64-bit counts");
constexpr unsigned long XFS_GET_RESERVE = _IOR('X', 115, XfsReserve);

int64_t SaturatingBytes(uint64_t blocks, uint64_t unit) {
    if (unit != 0 && blocks > static_cast<uint64_t>(INT64_MAX) / unit) return INT64_MAX;
    return static_cast<int64_t>(blocks * unit);
}

// The blocks ext4 keeps from every writer, root included; 0 where sysfs
// does not tell. sysfs counts them in clusters.
uint64_t Ext4BlocksKeptFromAll(int folder) {
    uint64_t clusters = 0;
    if (!ReadExt4Setting(folder, "reserved_clusters", clusters)) return 0;
    uint64_t perCluster = Ext4BlocksPerCluster(folder);
    return clusters > UINT64_MAX / perCluster ? UINT64_MAX : clusters * perCluster;
}

// The blocks of XFS's reserve pool that are still free: they count as
// used to every writer. Only a process with CAP_SYS_ADMIN may ask; for any
// other the figure is 0, as it is where the pool is empty.
uint64_t XfsBlocksKeptFromAll(int folder) {
    XfsReserve reserve = {};
    if (RetryInterrupted([&] { return ioctl(folder, XFS_GET_RESERVE, &reserve); }) != 0) return 0;
    return reserve.resblksAvail;
}

}  // namespace
}  // namespace native

using namespace native;

VolumeReading ReadVolume(Folder folder) {
    int fd = FolderDescriptor(folder);
    if (fd < 0) return VolumeReading{Fault::Other, 0, 0, 0};
    struct statvfs volume;
    struct statfs kind;
    if (RetryInterrupted([&] { return fstatvfs(fd, &volume); }) != 0 ||
        RetryInterrupted([&] { return fstatfs(fd, &kind); }) != 0)
        return VolumeReading{FaultOfErrno(errno), 0, 0, 0};
    uint64_t unit = volume.f_frsize != 0 ? volume.f_frsize : volume.f_bsize;
    uint64_t freeBlocks = volume.f_bavail;
    uint64_t keptBlocks = 0;
    if (kind.f_type == EXT4_SUPER_MAGIC) {
        keptBlocks = Ext4BlocksKeptFromAll(fd);
        if (geteuid() == 0) {
            uint64_t usable = volume.f_bfree > keptBlocks ? volume.f_bfree - keptBlocks : 0;
            if (usable > freeBlocks) freeBlocks = usable;
        }
    } else if (kind.f_type == XFS_SUPER_MAGIC) {
        keptBlocks = XfsBlocksKeptFromAll(fd);
    }
    return VolumeReading{Fault::None, SaturatingBytes(volume.f_blocks, unit), SaturatingBytes(freeBlocks, unit),
                         SaturatingBytes(keptBlocks, unit)};
}
