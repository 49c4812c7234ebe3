// The folder and file queries on the fake: which calls they make, the one
// search a thread keeps open, and deletion that a failing call stops.
#include <gtest/gtest.h>

#include "console/process.h"
#include "fake.h"
#include "files/files.h"
#include "files/search_text.h"

namespace {

class SearchState : public testing::Test {
protected:
    void SetUp() override {
        fake::Reset();
        ASSERT_TRUE(AcquireThreadStorage());
        fake::AddFolder(u"C:\\T");
    }
    void TearDown() override {
        CloseOpenSearch();
        ReleaseThreadStorage();
    }

    static HANDLE OpenSearch() { return CurrentThreadStorage()->openSearch; }
};

TEST_F(SearchState, QuestionsThatNeedNoSystemCallMakeNone) {
    EXPECT_EQ(FolderExists(u"C:\\T?"), 0);
    EXPECT_EQ(FolderExists(u""), 0);
    EXPECT_EQ(FileExists(u"C:"), 0);
    EXPECT_EQ(FileExists(u"C:\\T\\*"), 0);
    DeleteFiles(u"");
    EXPECT_TRUE(fake::CallLog().empty());
}

TEST_F(SearchState, FileExistsClosesItsSearchEitherWay) {
    fake::AddFile(u"C:\\T\\a.NM!", 1);
    EXPECT_EQ(FileExists(u"C:\\T\\a.NM!"), -1);
    EXPECT_EQ(FileExists(u"C:\\T"), 0);
    EXPECT_EQ(fake::CallCount("FindFirstFileW"), 2);
    EXPECT_EQ(fake::CallCount("FindClose"), 2);
}

TEST_F(SearchState, AMatchStaysOpenUntilTheNextPatternOrShutDown) {
    fake::AddFile(u"C:\\T\\a.NM!", 1);
    fake::AddFile(u"C:\\T\\b.NM!", 1);
    EXPECT_EQ(FindFirstName(u"C:\\T\\*.NM!"), u"a.NM!");
    EXPECT_NE(OpenSearch(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(fake::CallCount("FindClose"), 0);

    EXPECT_EQ(FindFirstName(u"C:\\T\\b*"), u"b.NM!");
    EXPECT_EQ(fake::CallCount("FindClose"), 1);  // the first search, ended by the new pattern

    CloseOpenSearch();
    EXPECT_EQ(fake::CallCount("FindClose"), 2);
    EXPECT_EQ(OpenSearch(), INVALID_HANDLE_VALUE);
    CloseOpenSearch();
    EXPECT_EQ(fake::CallCount("FindClose"), 2);
}

TEST_F(SearchState, NothingStaysOpenWhenNothingMatches) {
    fake::AddFile(u"C:\\T\\hidden.NM!", 1, FILE_ATTRIBUTE_HIDDEN);
    fake::AddFile(u"C:\\T\\system.NM!", 1, FILE_ATTRIBUTE_SYSTEM);
    EXPECT_EQ(FindFirstName(u"C:\\T\\*.NM!"), u"");
    EXPECT_EQ(OpenSearch(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(fake::CallCount("FindClose"), 1);
    EXPECT_EQ(FindFirstName(u"C:\\T\\*.txt"), u"");  // FindFirstFileW fails: nothing to close
    EXPECT_EQ(fake::CallCount("FindClose"), 1);
}

TEST_F(SearchState, AFailingContinuationEndsTheSearchQuietly) {
    fake::AddFile(u"C:\\T\\a.NM!", 1, FILE_ATTRIBUTE_HIDDEN);
    fake::AddFile(u"C:\\T\\b.NM!", 1);
    fake::FailCall("FindNextFileW", 1, ERROR_NOT_READY);
    EXPECT_EQ(FindFirstName(u"C:\\T\\*.NM!"), u"");
    EXPECT_EQ(OpenSearch(), INVALID_HANDLE_VALUE);
}

TEST_F(SearchState, ADriveAloneOrAFolderSearchesForEverything) {
    fake::SetCurrentDirectory(u"C:\\T");
    fake::AddFile(u"C:\\T\\README", 1);
    EXPECT_EQ(FindFirstName(u"C:"), u"README");
    fake::AddFile(u"C:\\T\\a.NM!", 1);
    DeleteFiles(u"C:\\T\\");
    EXPECT_TRUE(fake::FilesIn(u"C:\\T").empty());
}

TEST_F(SearchState, AFailedDeleteStopsAndLeavesTheRest) {
    for (const char16_t* name : {u"C:\\T\\1.NM!", u"C:\\T\\2.NM!", u"C:\\T\\3.NM!"}) fake::AddFile(name, 1);
    fake::FailCall("DeleteFileW", 2, ERROR_SHARING_VIOLATION);
    DeleteFiles(u"C:\\T\\*.NM!");
    EXPECT_EQ(fake::FilesIn(u"C:\\T"), (std::map<std::u16string, uint64_t>{{u"2.NM!", 1}, {u"3.NM!", 1}}));
    EXPECT_EQ(fake::CallCount("FindClose"), 1);
    EXPECT_EQ(fake::CallCount("FindNextFileW"), 1);
}

TEST_F(SearchState, AContinuationFailingOtherThanAtTheEndStopsTheDeletes) {
    fake::AddFile(u"C:\\T\\1.NM!", 1);
    fake::AddFile(u"C:\\T\\2.NM!", 1);
    fake::FailCall("FindNextFileW", 1, ERROR_NOT_READY);
    DeleteFiles(u"C:\\T\\*.NM!");
    EXPECT_FALSE(fake::Exists(u"C:\\T\\1.NM!"));
    EXPECT_TRUE(fake::Exists(u"C:\\T\\2.NM!"));
    EXPECT_EQ(fake::CallCount("FindClose"), 1);
}

TEST_F(SearchState, TextsTooLongForTheBufferAreNotCut) {
    // Cut to the buffer's length, this path would name a file that does exist.
    std::u16string kept = u"C:\\T\\" + std::u16string(SEARCH_PATH_UNITS - 5, u'a');
    fake::AddFile(kept, 1);
    std::u16string longer = kept + u"b";
    DeleteFiles(longer);
    EXPECT_EQ(fake::CallCount("FindFirstFileW"), 0);
    EXPECT_EQ(FindFirstName(longer), u"");
    EXPECT_TRUE(fake::Exists(kept));
}

}  // namespace
