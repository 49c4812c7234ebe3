// Work-file output against the system layer: an open makes a new file and
// never opens an existing one, writes land whole, failures leave nothing behind, and an open work file is no one
// else's.
#include <gtest/gtest.h>

#include "files/files.h"
#include "program_output.h"
#include "scratch_folder.h"

namespace {

using expected::FULL_SLICE;
constexpr uint64_t ONE_MIB = 1024 * 1024;

using WorkFileTest = ScratchFolder;

TEST_F(WorkFileTest, AnExistingFileIsNeitherOpenedNorEmptied) {
    MakeFile(u"00000001.NM!", ONE_MIB);
    FileNumber number = NextFileNumber();
    EXPECT_EQ(OpenForOutput(FilePath(u"00000001.NM!"), number), OPEN_NAME_TAKEN);
    EXPECT_EQ(WriteText(number, ByteText(10, '\0')), 0u);
    CloseFile(number);
    EXPECT_EQ(SizeOf(u"00000001.NM!"), int64_t(ONE_MIB));
}

TEST_F(WorkFileTest, WritesLandFromTheStartOfANewFile) {
    FileNumber number = NextFileNumber();
    EXPECT_EQ(OpenForOutput(FilePath(u"00000001.NM!"), number), OPEN_DONE);
    EXPECT_EQ(WriteText(number, ByteText(10, '\0')), 10u);
    CloseFile(number);
    EXPECT_EQ(SizeOf(u"00000001.NM!"), 10);
}

// The fill's own path: slices from the system's read-only zero block.
TEST_F(WorkFileTest, AFullSliceLandsWhole) {
    FileNumber number = NextFileNumber();
    ASSERT_EQ(OpenForOutput(FilePath(u"00000001.NM!"), number), OPEN_DONE);
    ZeroBlock block;
    EXPECT_EQ(WriteText(number, ZerosOfSize(block, FULL_SLICE)), FULL_SLICE);
    EXPECT_EQ(WriteText(number, ZerosOfSize(block, FULL_SLICE)), FULL_SLICE);
    CloseFile(number);
    EXPECT_EQ(SizeOf(u"00000001.NM!"), 2 * int64_t(FULL_SLICE));
}

// Sizes the fill asks for: the smallest, the largest small file, the smallest
// slice, a full slice. Each block is zero throughout, is kept while the size
// stays, and is made anew for another size.
TEST_F(WorkFileTest, ZeroBlocksOfEverySizeTheFillWrites) {
    ZeroBlock block;
    for (uint32_t size : {1u, 4095u, 102u, FULL_SLICE, 39u}) {
        std::string_view zeros = ZerosOfSize(block, size);
        ASSERT_EQ(zeros.size(), size);
        EXPECT_EQ(zeros.find_first_not_of('\0'), std::string_view::npos) << size;
        EXPECT_EQ(ZerosOfSize(block, size).data(), zeros.data()) << size;
    }
    ReleaseZeros(block);
    EXPECT_EQ(block.bytes, nullptr);
    EXPECT_TRUE(ZerosOfSize(block, 0).empty());
}

TEST_F(WorkFileTest, AMissingFolderFailsTheOpenAndItsWritesReachNothing) {
    FileNumber number = NextFileNumber();
    EXPECT_EQ(OpenForOutput(FilePath(u"missing\\00000001.NM!"), number), OPEN_FAILED);
    EXPECT_EQ(WriteText(number, ByteText(10, '\0')), 0u);
    CloseFile(number);
    EXPECT_FALSE(Exists(u"missing"));
}

struct BadPath {
    const char* label;
    std::u16string name;  // in the scratch folder; empty for the empty path
};

class OpenBadPath : public WorkFileTest, public testing::WithParamInterface<BadPath> {};

TEST_P(OpenBadPath, FailsAndOpensNothing) {
    FileNumber number = NextFileNumber();
    ByteText path = GetParam().name.empty() ? ByteText() : FilePath(GetParam().name);
    EXPECT_EQ(OpenForOutput(path, number), OPEN_FAILED);
    EXPECT_EQ(WriteText(number, ByteText(1, '\0')), 0u);
    EXPECT_FALSE(Exists(u"00000001.NM!"));
}

INSTANTIATE_TEST_SUITE_P(Paths, OpenBadPath,
                         testing::Values(BadPath{"Star", u"*.NM!"}, BadPath{"Question", u"0000000?.NM!"},
                                         BadPath{"Empty", u""}),
                         [](const testing::TestParamInfo<BadPath>& info) { return std::string(info.param.label); });

TEST_F(WorkFileTest, AnOpenNumberFailsASecondOpenAndKeepsItsFile) {
    FileNumber number = NextFileNumber();
    ASSERT_EQ(OpenForOutput(FilePath(u"00000001.NM!"), number), OPEN_DONE);
    EXPECT_EQ(OpenForOutput(FilePath(u"00000002.NM!"), number), OPEN_FAILED);
    EXPECT_FALSE(Exists(u"00000002.NM!"));
    EXPECT_EQ(WriteText(number, ByteText(3, '\0')), 3u);
    CloseFile(number);
    EXPECT_EQ(SizeOf(u"00000001.NM!"), 3);
}

TEST_F(WorkFileTest, NoOtherOpenerWhileTheFileIsOpen) {
    FileNumber number = NextFileNumber();
    ASSERT_EQ(OpenForOutput(FilePath(u"00000001.NM!"), number), OPEN_DONE);
    std::u16string path = Path(u"00000001.NM!");
    HANDLE reader = CreateFileW(WidePtr(path.c_str()), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(reader, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseFile(number);

    reader = CreateFileW(WidePtr(path.c_str()), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    CloseHandle(reader);
}

TEST_F(WorkFileTest, EmptyTextsAndSecondClosesAreSilent) {
    FileNumber number = NextFileNumber();
    OpenForOutput(FilePath(u"00000001.NM!"), number);
    EXPECT_EQ(WriteText(number, ByteText()), 0u);
    CloseFile(number);
    CloseFile(number);
    EXPECT_EQ(SizeOf(u"00000001.NM!"), 0);
}

}  // namespace
