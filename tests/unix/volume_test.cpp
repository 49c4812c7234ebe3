// The volume of the held folder on the native backend, on volumes the test
// makes itself: a tmpfs, and ext4 and XFS images on loop devices of its own.
// Every figure is checked against the file system's own tools or statvfs,
// read apart from the backend.
#include <gtest/gtest.h>

#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/folder.h"
#include "platform/volume.h"
#include "scratch.h"

namespace {

constexpr uid_t ANOTHER_USER = 65534;

// The first number after "NAME" on a line of the command's output.
bool FigureOf(const std::string& command, const std::string& name, uint64_t& value) {
    std::FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) return false;
    char line[512];
    bool found = false;
    while (std::fgets(line, sizeof line, out) != nullptr) {
        std::string text(line);
        if (text.compare(0, name.size(), name) != 0) continue;
        unsigned long long n = 0;
        if (std::sscanf(text.c_str() + name.size(), "%*[^0-9]%llu", &n) == 1) {
            value = n;
            found = true;
        }
    }
    return pclose(out) == 0 && found;
}

class VolumeTest : public testing::Test {
protected:
    // As another user: f_bavail alone, and no right to ask for reserves or
    // a trim.
    template <typename Call>
    static auto AsAnotherUser(Call call) -> decltype(call()) {
        EXPECT_EQ(seteuid(ANOTHER_USER), 0);
        auto result = call();
        EXPECT_EQ(seteuid(0), 0);
        return result;
    }

    scratch::Folder scratch_;
};

TEST_F(VolumeTest, OnATmpfsTheFiguresAreStatvfsAndNothingIsKept) {
    SCRATCH_NEED_ROOT();
    scratch::Volume volume(scratch_.path() + "/tmpfs", "size=8m");
    ASSERT_TRUE(volume.mounted());
    scratch::HeldTarget target(volume.path());
    Folder folder = target.held.folder;
    VolumeReading reading = ReadVolume(folder);
    struct statvfs figures;
    ASSERT_EQ(statvfs(volume.path().c_str(), &figures), 0);
    EXPECT_STREQ(FaultName(reading.fault), "None");
    EXPECT_EQ(reading.totalBytes, 8 * 1024 * 1024);
    EXPECT_EQ(reading.freeBytes, int64_t(figures.f_bavail * figures.f_frsize));
    EXPECT_EQ(reading.keptFromAllBytes, 0);
    EXPECT_STREQ(FaultName(CommitVolume(folder)), "None");
    // tmpfs has no trim (ENOTTY): not offered, nothing trimmed.
    Trimmed trimmed = TrimFreeSpace(folder);
    EXPECT_STREQ(FaultName(trimmed.fault), "NotOffered");
    EXPECT_EQ(trimmed.trimmedBytes, 0u);
    EXPECT_EQ(ReadFolderEntries(folder).keeping, EntryKeeping::Other);
    EXPECT_EQ(ReadFolderEntries(folder).longestNameUnits, 255);
}

// ext4 keeps 5 % for root and clusters from everyone: root may fill the
// first share but not the second, which is the free space kept from all:
// f_bfree - f_bavail - the root reserve that dumpe2fs reads from the
// superblock. The three figures differ, so each fault shows. With bigalloc
// sysfs counts the kept share in clusters of 16 blocks.
struct Ext4Row {
    const char* name;
    const char* mkfs;
    int megabytes;
};
void PrintTo(const Ext4Row& row, std::ostream* out) { *out << row.name; }
const Ext4Row EXT4_ROWS[] = {
    {"FourKiBBlocks", "mkfs.ext4 -q -F -b 4096", 64},
    {"BigallocClustersOf64KiB", "mkfs.ext4 -q -F -b 4096 -O bigalloc -C 65536", 256},
};

class Ext4Volume : public VolumeTest, public testing::WithParamInterface<Ext4Row> {};

TEST_P(Ext4Volume, RootFillsItsReserveAndTheClustersKeptFromAllAreTold) {
    SCRATCH_NEED_ROOT();
    scratch::Volume volume(scratch_.path() + "/ext4", "ext4", GetParam().mkfs, GetParam().megabytes);
    ASSERT_TRUE(volume.mounted()) << "no scratch ext4 volume";
    struct statvfs figures;
    ASSERT_EQ(statvfs(volume.path().c_str(), &figures), 0);
    uint64_t rootReserve = 0;
    ASSERT_TRUE(FigureOf("dumpe2fs -h '" + volume.device() + "' 2>/dev/null", "Reserved block count:", rootReserve));
    ASSERT_GT(rootReserve, 0u);
    ASSERT_GT(uint64_t(figures.f_bfree), uint64_t(figures.f_bavail) + rootReserve);
    uint64_t keptBlocks = figures.f_bfree - figures.f_bavail - rootReserve;
    const int64_t unit = int64_t(figures.f_frsize);

    scratch::HeldTarget target(volume.path());
    Folder folder = target.held.folder;
    VolumeReading root = ReadVolume(folder);
    EXPECT_STREQ(FaultName(root.fault), "None");
    EXPECT_EQ(root.totalBytes, int64_t(figures.f_blocks) * unit);
    EXPECT_EQ(root.freeBytes, int64_t(figures.f_bavail + rootReserve) * unit) << "root";
    EXPECT_EQ(root.keptFromAllBytes, int64_t(keptBlocks) * unit);
    std::printf("ext4 %s, %d MiB: %lld bytes kept from every writer (%llu blocks)\n", GetParam().name,
                GetParam().megabytes, static_cast<long long>(root.keptFromAllBytes),
                static_cast<unsigned long long>(keptBlocks));

    VolumeReading another = AsAnotherUser([&] { return ReadVolume(folder); });
    EXPECT_EQ(another.freeBytes, int64_t(figures.f_bavail) * unit) << "another user";

    EXPECT_STREQ(FaultName(CommitVolume(folder)), "None");
#ifndef NULLMARK_UNDER_QEMU  // qemu-user passes no FITRIM on to the kernel
    // The loop device discards by punching holes in its image.
    Trimmed trimmed = TrimFreeSpace(folder);
    EXPECT_STREQ(FaultName(trimmed.fault), "None");
    EXPECT_GT(trimmed.trimmedBytes, 0u);
    // FITRIM wants CAP_SYS_ADMIN.
    EXPECT_STREQ(FaultName(AsAnotherUser([&] { return TrimFreeSpace(folder); }).fault), "NotOffered");
#endif
}

INSTANTIATE_TEST_SUITE_P(Layouts, Ext4Volume, testing::ValuesIn(EXT4_ROWS),
                         [](const testing::TestParamInfo<Ext4Row>& info) { return std::string(info.param.name); });

// XFS keeps a reserve pool from every writer; xfs_io reads it apart.
// qemu-user passes no XFS ioctl on to the kernel.
#ifndef NULLMARK_UNDER_QEMU
TEST_F(VolumeTest, OnXfsTheReservePoolIsKeptFromAllAndOnlyRootMayAsk) {
    SCRATCH_NEED_ROOT();
    scratch::Volume volume(scratch_.path() + "/xfs", "xfs", "mkfs.xfs -q -f", 320);
    ASSERT_TRUE(volume.mounted()) << "no scratch XFS volume";
    uint64_t available = 0;
    ASSERT_TRUE(FigureOf("xfs_io -x -c resblks '" + volume.path() + "'", "available reserved blocks", available));
    ASSERT_GT(available, 0u);
    struct statvfs figures;
    ASSERT_EQ(statvfs(volume.path().c_str(), &figures), 0);

    scratch::HeldTarget target(volume.path());
    Folder folder = target.held.folder;
    VolumeReading root = ReadVolume(folder);
    EXPECT_STREQ(FaultName(root.fault), "None");
    EXPECT_EQ(root.freeBytes, int64_t(figures.f_bavail * figures.f_frsize));
    EXPECT_EQ(root.keptFromAllBytes, int64_t(available * figures.f_frsize));
    std::printf("XFS, 320 MiB: %lld bytes kept from every writer (%llu blocks)\n",
                static_cast<long long>(root.keptFromAllBytes), static_cast<unsigned long long>(available));
    EXPECT_EQ(AsAnotherUser([&] { return ReadVolume(folder); }).keptFromAllBytes, 0) << "another user may not ask";
}
#endif

// exFAT keeps a deleted file's name in its folder; through FUSE (plain
// "fuseblk" in the mount table) its boot sector says so.
TEST_F(VolumeTest, OnExfatThroughFuseTheFolderKeepsDeletedNames) {
    SCRATCH_NEED_ROOT();
    scratch::Volume volume(scratch_.path() + "/exfat", "mount.exfat-fuse", "mkfs.exfat", 32);
    ASSERT_TRUE(volume.mounted()) << "no scratch exFAT volume";
    scratch::HeldTarget target(volume.path());
    Folder folder = target.held.folder;
    FolderEntries entries = ReadFolderEntries(folder);
    EXPECT_EQ(entries.keeping, EntryKeeping::ExFat);
    EXPECT_EQ(entries.longestNameUnits, 255);
}

TEST_F(VolumeTest, AFolderNotHeldHasNoVolume) {
    EXPECT_STRNE(FaultName(ReadVolume(Folder{0}).fault), "None");
    EXPECT_STRNE(FaultName(CommitVolume(Folder{0})), "None");
    EXPECT_STRNE(FaultName(TrimFreeSpace(Folder{0}).fault), "None");
}

}  // namespace
