// The volume size functions against the system layer: the volume of the
// folder named, and a failure, never a figure, where there is no folder.
#include <gtest/gtest.h>

#include "driver/wipe.h"
#include "scratch_folder.h"

namespace {

class VolumeQuery : public ScratchFolder {
protected:
    ByteText Bytes(const std::u16string& path) const { return ToAnsi(path); }
};

TEST_F(VolumeQuery, AFolderGivesItsVolumesFiguresWithOrWithoutItsBackslash) {
    for (const std::u16string& folder : {Folder(), FolderWithoutBackslash()}) {
        int64_t total = DiskTotalBytes(Bytes(folder));
        int64_t free = DiskFreeBytes(Bytes(folder));
        EXPECT_GT(total, 0);
        EXPECT_GE(free, 0);
        EXPECT_LE(free, total);
    }
}

TEST_F(VolumeQuery, AMissingFolderIsAFailedQueryNotAFullVolume) {
    EXPECT_EQ(DiskFreeBytes(Bytes(Path(u"missing\\"))), VOLUME_QUERY_FAILED);
    EXPECT_EQ(DiskTotalBytes(Bytes(Path(u"missing\\"))), VOLUME_QUERY_FAILED);
}

}  // namespace
