// The flush of a work file, the volume's commit and the trim against the
// system layer: each keeps the files as they are, and each fails quietly
// where it has nothing to act on.
#include <gtest/gtest.h>

#include "files/files.h"
#include "scratch_folder.h"

namespace {

using VolumeCommit = ScratchFolder;

TEST_F(VolumeCommit, AFlushedWorkFileKeepsItsLength) {
    FileNumber number = NextFileNumber();
    ASSERT_EQ(OpenForOutput(FilePath(u"00000001.NM!"), number), OPEN_DONE);
    EXPECT_EQ(WriteText(number, ByteText(10000, '\0')), 10000u);
    EXPECT_TRUE(FlushFile(number));
    CloseFile(number);
    EXPECT_EQ(SizeOf(u"00000001.NM!"), 10000);
}

// Windows lets only an administrator open a volume, so there the commit's
// result depends on who runs the test.
#if !defined(_WIN32)
TEST_F(VolumeCommit, TheCommitOfTheFolderSucceedsAndChangesNothing) {
    MakeFile(u"keep", 700);
    EXPECT_TRUE(CommitVolume(WidePtr(Folder().c_str())));
    EXPECT_EQ(SizeOf(u"keep"), 700);
}
#endif

TEST_F(VolumeCommit, AMissingFolderIsNeitherCommittedNorTrimmed) {
    std::u16string missing = Path(u"missing\\");
    EXPECT_FALSE(CommitVolume(WidePtr(missing.c_str())));
    uint64_t trimmed = 1;
    EXPECT_FALSE(TrimFreeSpace(WidePtr(missing.c_str()), &trimmed));
    EXPECT_EQ(trimmed, 0u);
}

}  // namespace
