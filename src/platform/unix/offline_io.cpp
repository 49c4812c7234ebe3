// Reads and writes of the offline volume: the signatures at its start, its
// holes, its blocks, and the zeros written over them.
#include <sys/types.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "offline_internal.h"
#include "retry.h"

namespace {

// Where each file system keeps its signature, in bytes from the volume's
// start.
constexpr size_t EXT_SUPERBLOCK = 1024;
constexpr size_t EXT_MAGIC_AT = EXT_SUPERBLOCK + 56;
constexpr size_t EXT_COMPAT_AT = EXT_SUPERBLOCK + 0x5C;
constexpr size_t EXT_INCOMPAT_AT = EXT_SUPERBLOCK + 0x60;
constexpr size_t EXT_RO_COMPAT_AT = EXT_SUPERBLOCK + 0x64;
constexpr uint32_t EXT_COMPAT_HAS_JOURNAL = 0x4;
// The features ext2 and ext3 have; any other marks an ext4 file system.
constexpr uint32_t EXT3_INCOMPAT = 0x2 | 0x4 | 0x8 | 0x10;  // filetype, recover, journal_dev, meta_bg
constexpr uint32_t EXT3_RO_COMPAT = 0x1 | 0x2 | 0x4;         // sparse_super, large_file, btree_dir
constexpr size_t BTRFS_MAGIC_AT = 0x10040;
constexpr size_t BOOT_NAME_AT = 3;  // the OEM name of NTFS and exFAT boot sectors
constexpr size_t FAT16_TYPE_AT = 54;
constexpr size_t FAT32_TYPE_AT = 82;
constexpr size_t BOOT_SIGNATURE_AT = 510;
constexpr size_t GPT_HEADER_AT = 512;
constexpr size_t SIGNATURE_BYTES = BTRFS_MAGIC_AT + 8;
static_assert(SIGNATURE_BYTES > EXT_RO_COMPAT_AT + 4, "every signature lies in what is read");

uint32_t Little32(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

bool HasText(const std::vector<uint8_t>& bytes, size_t at, const char* text) {
    return std::memcmp(bytes.data() + at, text, std::strlen(text)) == 0;
}

VolumeContent ExtKind(const std::vector<uint8_t>& bytes) {
    if ((Little32(bytes, EXT_INCOMPAT_AT) & ~EXT3_INCOMPAT) != 0 ||
        (Little32(bytes, EXT_RO_COMPAT_AT) & ~EXT3_RO_COMPAT) != 0)
        return VolumeContent::Ext4;
    return (Little32(bytes, EXT_COMPAT_AT) & EXT_COMPAT_HAS_JOURNAL) != 0 ? VolumeContent::Ext3 : VolumeContent::Ext2;
}

VolumeContent ContentOf(const std::vector<uint8_t>& bytes) {
    if (bytes[EXT_MAGIC_AT] == 0x53 && bytes[EXT_MAGIC_AT + 1] == 0xEF) return ExtKind(bytes);
    if (HasText(bytes, 0, "XFSB")) return VolumeContent::Xfs;
    if (HasText(bytes, BTRFS_MAGIC_AT, "_BHRfS_M")) return VolumeContent::Btrfs;
    if (HasText(bytes, BOOT_NAME_AT, "NTFS    ")) return VolumeContent::Ntfs;
    if (HasText(bytes, BOOT_NAME_AT, "EXFAT   ")) return VolumeContent::ExFat;
    bool bootSignature = bytes[BOOT_SIGNATURE_AT] == 0x55 && bytes[BOOT_SIGNATURE_AT + 1] == 0xAA;
    if (bootSignature && (HasText(bytes, FAT16_TYPE_AT, "FAT1") || HasText(bytes, FAT32_TYPE_AT, "FAT32")))
        return VolumeContent::Fat;
    if (HasText(bytes, GPT_HEADER_AT, "EFI PART") || bootSignature) return VolumeContent::PartitionTable;
    return VolumeContent::Unknown;
}

// Reads up to `count` bytes at `offset`; fewer only at the end of the volume.
Fault ReadUpTo(int descriptor, int64_t offset, uint8_t* bytes, size_t count, size_t& got) {
    got = 0;
    while (got < count) {
        ssize_t read = native::RetryInterrupted(
            [&] { return pread(descriptor, bytes + got, count - got, offset + static_cast<off_t>(got)); });
        if (read < 0) return native::FaultOfErrno(errno);
        if (read == 0) break;
        got += static_cast<size_t>(read);
    }
    return Fault::None;
}

}  // namespace

Fault ReadVolumeContent(const OfflineVolume& volume, VolumeContent& content) {
    std::vector<uint8_t> bytes(SIGNATURE_BYTES, 0);  // a volume shorter than this reads as zeros past its end
    size_t got = 0;
    Fault fault = ReadUpTo(volume.descriptor, 0, bytes.data(), bytes.size(), got);
    content = ContentOf(bytes);
    return fault;
}

int64_t NextDataOffset(const OfflineVolume& volume, int64_t offset, int64_t limit) {
    if (volume.target != OfflineTarget::ImageFile) return offset;
    off_t data = lseek(volume.descriptor, offset, SEEK_DATA);
    if (data < 0) return errno == ENXIO ? limit : offset;  // ENXIO: nothing but a hole to the end
    return data < limit ? data : limit;
}

Fault ReadVolumeBytes(const OfflineVolume& volume, int64_t offset, uint8_t* bytes, size_t count) {
    size_t got = 0;
    Fault fault = ReadUpTo(volume.descriptor, offset, bytes, count, got);
    if (fault == Fault::None && got < count) return Fault::DeviceError;  // the file system reaches past the volume
    return fault;
}

Fault WriteZerosAt(const OfflineVolume& volume, int64_t offset, const uint8_t* zeros, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t wrote = native::RetryInterrupted([&] {
            return pwrite(volume.descriptor, zeros + done, count - done, offset + static_cast<off_t>(done));
        });
        if (wrote < 0) return native::FaultOfErrno(errno);
        if (wrote == 0) return Fault::NoRoom;
        done += static_cast<size_t>(wrote);
    }
    return Fault::None;
}

Fault FlushVolume(const OfflineVolume& volume) {
    return native::RetryInterrupted([&] { return fsync(volume.descriptor); }) == 0 ? Fault::None
                                                                                 : native::FaultOfErrno(errno);
}
