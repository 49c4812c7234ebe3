// The target folder's hold and the check for anything named like a work
// file, against each system layer.
#include <gtest/gtest.h>

#include "files/files.h"
#include "scratch_folder.h"

namespace {

class FolderHold : public ScratchFolder {
protected:
    void TearDown() override {
        ReleaseFolder();
        ScratchFolder::TearDown();
    }
};

// Only what is there: the caller has made sure it is a folder (a file opens
// too, as FILE_FLAG_BACKUP_SEMANTICS opens one on Windows).
TEST_F(FolderHold, HoldsAFolderThatIsThere) {
    MakeFolder(u"sub");
    EXPECT_EQ(HoldFolder(Path(u"missing\\")), FALSE_VALUE);
    EXPECT_EQ(HoldFolder(Path(u"sub\\*")), FALSE_VALUE);
    EXPECT_EQ(HoldFolder(Path(u"sub\\")), TRUE_VALUE);
    EXPECT_EQ(HoldFolder(folder), TRUE_VALUE);  // the one before is let go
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
    ASSERT_EQ(HoldFolder(Path(u"sub\\")), TRUE_VALUE);
    EXPECT_FALSE(MoveFileW(WidePtr(Path(u"sub").c_str()), WidePtr(Path(u"moved").c_str())));
    EXPECT_FALSE(RemoveDirectoryW(WidePtr(Path(u"sub").c_str())));
    EXPECT_TRUE(Exists(u"sub"));
    ReleaseFolder();
    EXPECT_TRUE(RemoveDirectoryW(WidePtr(Path(u"sub").c_str())));
}
#endif

struct EntryCase {
    const char* label;
    std::u16string name;
    bool folder;
    bool hidden;
    int32_t expected;
};

class AnyEntry : public FolderHold, public testing::WithParamInterface<EntryCase> {};

TEST_P(AnyEntry, CountsWhateverIsAtAWorkFileName) {
    const EntryCase& row = GetParam();
    if (row.folder) MakeFolder(row.name);
    else if (row.hidden) MakeHiddenFile(row.name, 5);
    else MakeFile(row.name, 5);
    EXPECT_EQ(AnyEntryMatches(Path(u"*.NM!")), row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, AnyEntry,
    testing::Values(EntryCase{"Plain", u"00000001.NM!", false, false, TRUE_VALUE},
                    EntryCase{"Hidden", u"00000001.NM!", false, true, TRUE_VALUE},
                    EntryCase{"Folder", u"00000002.NM!", true, false, TRUE_VALUE},
                    EntryCase{"AnyLetterCase", u"00000001.nm!", false, false, TRUE_VALUE},
                    EntryCase{"OtherName", u"00000001.txt", false, false, FALSE_VALUE},
                    EntryCase{"NotPastTheLastDot", u"00000001.NM!.old", false, false, FALSE_VALUE},
                    EntryCase{"OtherFolder", u"work", true, false, FALSE_VALUE}),
    [](const testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.label); });

}  // namespace
