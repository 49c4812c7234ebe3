// The volume size functions against the system layer: the volume of the
// folder named, and a failure, never a figure, where there is no folder.
// The figures expected are the system's own, read apart from the program's
// query: on the POSIX layer by the file systems' documented rules
// (posix/volume_rules.h: statfs, and dumpe2fs for ext4's reserve for root);
// on the fake and on Windows the platform's GetDiskFreeSpaceExW itself, which
// is all the system says there. Read before and after the query, until the
// two readings agree, and then compared exactly.
#include <gtest/gtest.h>

#include "driver/wipe.h"
#include "scratch_folder.h"

#if !defined(NULLMARK_ON_FAKE) && !defined(_WIN32)
#include "posix/volume_rules.h"
#endif

namespace {

class VolumeQuery : public ScratchFolder {
protected:
    ByteText Bytes(const std::u16string& path) const { return ToAnsi(path); }

    // The figures the system gives for the folder, read apart from the
    // program: total, and the free space exactly, or at least `least` and
    // less than `below` where the system's rule gives no more.
    struct Expected {
        int64_t total = 0, free = 0, least = 0, below = 0;
        bool exact = true;
        bool operator==(const Expected& o) const {
            return total == o.total && free == o.free && least == o.least && below == o.below && exact == o.exact;
        }
    };
    Expected SystemFigures(const std::u16string& folder) {
        Expected e;
#if defined(NULLMARK_ON_FAKE) || defined(_WIN32)
        ULARGE_INTEGER mayUse = {}, total = {}, allFree = {};
        EXPECT_TRUE(GetDiskFreeSpaceExW(WidePtr(folder.c_str()), &mayUse, &total, &allFree));
        e.total = int64_t(total.QuadPart);
        e.free = int64_t(mayUse.QuadPart);
#else
        (void)folder;
        volume_rules::Figures f;
        EXPECT_TRUE(volume_rules::Expected(".", geteuid(), f));
        e.total = int64_t(f.total);
        e.exact = f.exact;
        e.free = int64_t(f.mayUse);
        e.least = int64_t(f.least);
        e.below = int64_t(f.below);
#endif
        return e;
    }
};

TEST_F(VolumeQuery, AFolderGivesItsVolumesFiguresWithOrWithoutItsBackslash) {
    for (const std::u16string& folder : {Folder(), FolderWithoutBackslash()}) {
        bool compared = false;
        for (int attempt = 0; attempt < 200 && !compared; ++attempt) {
            Expected before = SystemFigures(folder);
            int64_t total = DiskTotalBytes(Bytes(folder));
            int64_t free = DiskFreeBytes(Bytes(folder));
            Expected after = SystemFigures(folder);
            if (!(before == after)) continue;
            compared = true;
            EXPECT_EQ(total, before.total);
            if (before.exact) {
                EXPECT_EQ(free, before.free);
            } else {
                EXPECT_GE(free, before.least);
                EXPECT_LT(free, before.below);
            }
        }
        EXPECT_TRUE(compared) << "the volume's figures changed on every one of 200 readings";
    }
}

TEST_F(VolumeQuery, AMissingFolderIsAFailedQueryNotAFullVolume) {
    EXPECT_EQ(DiskFreeBytes(Bytes(Path(u"missing\\"))), VOLUME_QUERY_FAILED);
    EXPECT_EQ(DiskTotalBytes(Bytes(Path(u"missing\\"))), VOLUME_QUERY_FAILED);
}

}  // namespace
