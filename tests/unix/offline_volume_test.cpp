// The offline volume's operations on small images: the free-block walk
// against what dumpe2fs reads from the same image made with mke2fs, the
// state that asks for e2fsck first, and the signatures of other contents.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/offline_volume.h"

namespace {

class OfflineImage : public testing::Test {
protected:
    void SetUp() override {
        // Built only where the offline wipe is.
        ASSERT_TRUE(OfflineWipeBuilt());
        char name[] = "/tmp/nullmark-offline.XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        image = folder + "/volume.img";
    }
    void TearDown() override {
        CloseOfflineVolume(volume);
        if (!folder.empty()) Run("rm -rf '" + folder + "'");
    }

    // Runs a shell command; its standard output.
    static std::string Run(const std::string& command) {
        std::string out;
        FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
        if (pipe == nullptr) return out;
        char chunk[4096];
        size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
        pclose(pipe);
        return out;
    }

    // An image of `mib` MiB made by mke2fs with `options`, with a few files
    // written and one deleted, so that the free blocks are not one stretch.
    void Make(const std::string& options, int mib) {
        std::string files = folder + "/files";
        Run("mkdir -p '" + files + "/sub' && head -c 300000 /dev/urandom >'" + files + "/a' && head -c 5000 /dev/urandom >'" +
            files + "/sub/b' && head -c 70000 /dev/urandom >'" + files + "/c'");
        std::string made = Run("truncate -s " + std::to_string(mib) + "M '" + image + "' && mke2fs -q -F " + options +
                               " -d '" + files + "' '" + image + "' && debugfs -w -R 'rm /a' '" + image +
                               "' >/dev/null && echo made");
        ASSERT_EQ(made, "made\n") << "mke2fs " << options;
    }

    // The free blocks as dumpe2fs reads them: each "Free blocks:" line of a
    // group, in ranges "a-b" and single numbers; with bigalloc a range ends
    // at its last cluster's first block, and the cluster's blocks are free
    // with it.
    std::set<int64_t> DumpedFreeBlocks() {
        std::set<int64_t> free;
        std::istringstream lines(Run("dumpe2fs '" + image + "'"));
        std::string line;
        const std::string label = "  Free blocks: ";
        int64_t blockBytes = 1, clusterBytes = 1;
        while (std::getline(lines, line)) {
            if (line.compare(0, 11, "Block size:") == 0) blockBytes = std::stoll(line.substr(11));
            if (line.compare(0, 13, "Cluster size:") == 0) clusterBytes = std::stoll(line.substr(13));
            if (line.compare(0, label.size(), label) != 0) continue;
            std::istringstream ranges(line.substr(label.size()));
            std::string range;
            while (std::getline(ranges, range, ',')) {
                if (range.find_first_of("0123456789") == std::string::npos) continue;
                int64_t first = std::stoll(range);
                size_t dash = range.find('-');
                int64_t last = dash == std::string::npos ? first : std::stoll(range.substr(dash + 1));
                last += std::max<int64_t>(clusterBytes / blockBytes, 1) - 1;
                for (int64_t block = first; block <= last; ++block) free.insert(block);
            }
        }
        return free;
    }

    void Open() {
        ASSERT_EQ(OfflineTargetOf(image.c_str()), OfflineTarget::ImageFile);
        ASSERT_EQ(OpenOfflineVolume(image.c_str(), OfflineTarget::ImageFile, volume), Fault::None);
    }

    std::string folder, image;
    OfflineVolume volume{-1, OfflineTarget::None, nullptr, false};
};

struct WalkCase {
    const char* name;
    const char* options;
    int mib;
    VolumeContent content;
    int64_t blockBytes;
};
void PrintTo(const WalkCase& row, std::ostream* out) { *out << row.name; }

class FreeBlockWalk : public OfflineImage, public testing::WithParamInterface<WalkCase> {};

// Every block the walk calls free, and only those, is free for dumpe2fs
// too; the extents come in rising order, none empty, none touching the
// next (a stretch cut in two would be read as two).
TEST_P(FreeBlockWalk, GivesTheBlocksTheBitmapCallsFree) {
    const WalkCase& row = GetParam();
    Make(row.options, row.mib);
    Open();
    VolumeContent content = VolumeContent::Unknown;
    ASSERT_EQ(ReadVolumeContent(volume, content), Fault::None);
    EXPECT_EQ(content, row.content);
    ExtFigures figures = {};
    ASSERT_EQ(ReadExtFileSystem(volume, figures), Fault::None);
    EXPECT_EQ(figures.blockBytes, row.blockBytes);
    EXPECT_EQ(figures.blockBytes * figures.blockCount, int64_t(row.mib) * 1024 * 1024);
    EXPECT_FALSE(figures.needsCheck);
    std::set<int64_t> walked;
    BlockExtent extent = {};
    int64_t previousEnd = -1;
    for (int64_t from = 0; NextFreeExtent(volume, from, extent) == Fault::None; from = extent.first + extent.count) {
        ASSERT_GT(extent.count, 0);
        ASSERT_GT(extent.first, previousEnd) << "extents out of order or touching";
        previousEnd = extent.first + extent.count;
        for (int64_t block = extent.first; block < extent.first + extent.count; ++block) walked.insert(block);
    }
    std::set<int64_t> dumped = DumpedFreeBlocks();
    ASSERT_GT(dumped.size(), 100u) << "dumpe2fs listed no free blocks";
    EXPECT_EQ(walked, dumped);
    EXPECT_LE(previousEnd, figures.blockCount);
}

INSTANTIATE_TEST_SUITE_P(Images, FreeBlockWalk,
                         testing::Values(WalkCase{"ext4_1k", "-t ext4 -b 1024", 64, VolumeContent::Ext4, 1024},
                                         WalkCase{"ext4_4k", "-t ext4 -b 4096", 64, VolumeContent::Ext4, 4096},
                                         WalkCase{"ext3_1k", "-t ext3 -b 1024", 32, VolumeContent::Ext3, 1024},
                                         WalkCase{"ext2_4k", "-t ext2 -b 4096", 32, VolumeContent::Ext2, 4096},
                                         WalkCase{"ext4_bigalloc", "-t ext4 -b 1024 -O bigalloc -C 16384", 64,
                                                  VolumeContent::Ext4, 1024}),
                         [](const testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

// A file system left with its journal to replay, or marked as not cleanly
// unmounted, asks for e2fsck first.
TEST_F(OfflineImage, AFileSystemNotCleanlyUnmountedNeedsACheck) {
    for (const char* change : {"feature needs_recovery", "ssv state 0"}) {
        SCOPED_TRACE(change);
        Make("-t ext4", 32);
        ASSERT_EQ(Run("debugfs -w -R '" + std::string(change) + "' '" + image + "' >/dev/null && echo done"), "done\n");
        Open();
        ExtFigures figures = {};
        ASSERT_EQ(ReadExtFileSystem(volume, figures), Fault::None);
        EXPECT_TRUE(figures.needsCheck);
        CloseOfflineVolume(volume);
        Run("rm -rf '" + folder + "/files' '" + image + "'");
    }
}

struct SignatureCase {
    const char* name;
    size_t at;
    std::string bytes;
    VolumeContent content;
};
void PrintTo(const SignatureCase& row, std::ostream* out) { *out << row.name; }

class Signatures : public OfflineImage, public testing::WithParamInterface<SignatureCase> {};

// Each other content by the signature at its place; the bytes of a boot
// sector's end mark both FAT and a partition table, told apart by FAT's
// own name.
TEST_P(Signatures, NameWhatTheVolumeHolds) {
    const SignatureCase& row = GetParam();
    std::vector<char> bytes(128 * 1024, 0);
    std::copy(row.bytes.begin(), row.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(row.at));
    if (row.content == VolumeContent::Fat || row.content == VolumeContent::PartitionTable) {
        bytes[510] = char(0x55);
        bytes[511] = char(0xAA);
    }
    std::ofstream(image, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    Open();
    VolumeContent content = VolumeContent::Ext4;
    ASSERT_EQ(ReadVolumeContent(volume, content), Fault::None);
    EXPECT_EQ(content, row.content);
}

INSTANTIATE_TEST_SUITE_P(Contents, Signatures,
                         testing::Values(SignatureCase{"xfs", 0, "XFSB", VolumeContent::Xfs},
                                         SignatureCase{"btrfs", 0x10040, "_BHRfS_M", VolumeContent::Btrfs},
                                         SignatureCase{"ntfs", 3, "NTFS    ", VolumeContent::Ntfs},
                                         SignatureCase{"exfat", 3, "EXFAT   ", VolumeContent::ExFat},
                                         SignatureCase{"fat32", 82, "FAT32   ", VolumeContent::Fat},
                                         SignatureCase{"mbr", 446, std::string(1, '\x80'), VolumeContent::PartitionTable},
                                         SignatureCase{"gpt", 512, "EFI PART", VolumeContent::PartitionTable},
                                         SignatureCase{"zeros", 0, "", VolumeContent::Unknown}),
                         [](const testing::TestParamInfo<SignatureCase>& info) { return std::string(info.param.name); });

}  // namespace
