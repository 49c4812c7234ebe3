// The target folder's hold and the check for anything named like a work
// file, against each system layer.
#include <gtest/gtest.h>

#include "files/files.h"
#include "platform/folder.h"
#include "scratch_folder.h"

namespace {

class FolderHold : public ScratchFolder {
protected:
    void TearDown() override {
        ReleaseTargetFolder(held.folder);
        ScratchFolder::TearDown();
    }
    const HeldFolder& Hold(const std::u16string& path) {
        held = HoldTargetFolder(ToAnsi(path));
        return held;
    }
    HeldFolder held = {Fault::NotFound, {0}};
};

// Only a folder that is there.
TEST_F(FolderHold, HoldsAFolderThatIsThere) {
    MakeFolder(u"sub");
    MakeFile(u"file.txt", 5);
    EXPECT_EQ(Hold(Path(u"missing\\")).fault, Fault::NotFound);
    EXPECT_EQ(Hold(Path(u"file.txt\\")).fault, Fault::NotFound);
    EXPECT_EQ(Hold(Path(u"sub\\*")).fault, Fault::NotFound);
    EXPECT_EQ(Hold(Path(u"sub\\")).fault, Fault::None);
    EXPECT_EQ(Hold(folder).fault, Fault::None);  // the one before is let go
    // Work goes on in a held folder as in any other.
    FileNumber number = NextFileNumber();
    EXPECT_EQ(OpenForOutput(FilePath(u"00000001.NM!"), number), OPEN_DONE);
    CloseFile(number);
    EXPECT_EQ(DeleteOwnFile(FilePath(u"00000001.NM!")), OWN_FILE_DELETED);
    EXPECT_FALSE(Exists(u"00000001.NM!"));
}

#if defined(_WIN32)
// Held without FILE_SHARE_DELETE: the system refuses to rename or remove it.
TEST_F(FolderHold, AHeldFolderCannotBeRenamedOrRemoved) {
    MakeFolder(u"sub");
    ASSERT_EQ(Hold(Path(u"sub\\")).fault, Fault::None);
    EXPECT_FALSE(MoveFileW(WidePtr(Path(u"sub").c_str()), WidePtr(Path(u"moved").c_str())));
    EXPECT_FALSE(RemoveDirectoryW(WidePtr(Path(u"sub").c_str())));
    EXPECT_TRUE(Exists(u"sub"));
    ReleaseTargetFolder(held.folder);
    EXPECT_TRUE(RemoveDirectoryW(WidePtr(Path(u"sub").c_str())));
}
#endif

struct EntryCase {
    const char* label;
    std::u16string name;
    bool folder;
    bool hidden;
    bool expected;
};

class AnyEntry : public FolderHold, public testing::WithParamInterface<EntryCase> {};

TEST_P(AnyEntry, CountsWhateverIsAtAWorkFileName) {
    const EntryCase& row = GetParam();
    if (row.folder) MakeFolder(row.name);
    else if (row.hidden) MakeHiddenFile(row.name, 5);
    else MakeFile(row.name, 5);
    ASSERT_EQ(Hold(folder).fault, Fault::None);
    EntriesFound found = AnyWorkFileThere(held.folder, "*.NM!");
    EXPECT_EQ(found.any, row.expected);
    // No match at all is the search's "file not found".
    EXPECT_EQ(found.fault, row.expected ? Fault::None : Fault::NotFound);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, AnyEntry,
    testing::Values(EntryCase{"Plain", u"00000001.NM!", false, false, true},
                    EntryCase{"Hidden", u"00000001.NM!", false, true, true},
                    EntryCase{"Folder", u"00000002.NM!", true, false, true},
                    EntryCase{"AnyLetterCase", u"00000001.nm!", false, false, true},
                    EntryCase{"OtherName", u"00000001.txt", false, false, false},
                    EntryCase{"NotPastTheLastDot", u"00000001.NM!.old", false, false, false},
                    EntryCase{"OtherFolder", u"work", true, false, false}),
    [](const testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.label); });

}  // namespace
