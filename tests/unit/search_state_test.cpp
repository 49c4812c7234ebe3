// The folder queries on the fake: which calls they make and the one search a
// thread keeps open.
#include <gtest/gtest.h>

#include "console/process.h"
#include "fake.h"
#include "files/files.h"
#include "files/search_text.h"

namespace {

// The search handle lives in the thread's storage, so the storage must exist before a query runs,
// and TearDown closes the search before it gives the storage back.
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

// A wildcard or an empty text cannot name a folder, so the answer must come before any system
// call.
TEST_F(SearchState, QuestionsThatNeedNoSystemCallMakeNone) {
    EXPECT_EQ(FolderExists(u"C:\\T?"), 0);
    EXPECT_EQ(FolderExists(u""), 0);
    EXPECT_TRUE(fake::CallLog().empty());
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

// The first pattern does find entries, but both are passed over, so its handle has to be closed
// once they run out.
TEST_F(SearchState, NothingStaysOpenWhenNothingMatches) {
    fake::AddFile(u"C:\\T\\hidden.NM!", 1, FILE_ATTRIBUTE_HIDDEN);
    fake::AddFile(u"C:\\T\\system.NM!", 1, FILE_ATTRIBUTE_SYSTEM);
    EXPECT_EQ(FindFirstName(u"C:\\T\\*.NM!"), u"");
    EXPECT_EQ(OpenSearch(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(fake::CallCount("FindClose"), 1);
    EXPECT_EQ(FindFirstName(u"C:\\T\\*.txt"), u"");  // FindFirstFileW fails: nothing to close
    EXPECT_EQ(fake::CallCount("FindClose"), 1);
}

// The hidden a.NM! forces a step on to b.NM!. That step fails, so b.NM! is not reported although
// it would match.
TEST_F(SearchState, AFailingContinuationEndsTheSearchQuietly) {
    fake::AddFile(u"C:\\T\\a.NM!", 1, FILE_ATTRIBUTE_HIDDEN);
    fake::AddFile(u"C:\\T\\b.NM!", 1);
    fake::FailCall("FindNextFileW", 1, ERROR_NOT_READY);
    EXPECT_EQ(FindFirstName(u"C:\\T\\*.NM!"), u"");
    EXPECT_EQ(OpenSearch(), INVALID_HANDLE_VALUE);
}

TEST_F(SearchState, ADriveAloneOrAFolderSearchesForEverything) {
    // "C:" without a backslash means the current directory of that drive, so this line decides
    // what the first query sees.
    fake::SetCurrentDirectory(u"C:\\T");
    fake::AddFile(u"C:\\T\\README", 1);
    EXPECT_EQ(FindFirstName(u"C:"), u"README");
    EXPECT_EQ(FindFirstName(u"C:\\T\\"), u"README");
}

TEST_F(SearchState, TextsTooLongForTheBufferAreNotCut) {
    // Cut to the buffer's length, this path would name a file that does exist.
    std::u16string kept = u"C:\\T\\" + std::u16string(SEARCH_PATH_UNITS - 5, u'a');
    fake::AddFile(kept, 1);
    // The folder part has 5 units, so kept is exactly SEARCH_PATH_UNITS long and this text is one
    // unit over.
    std::u16string longer = kept + u"b";
    EXPECT_EQ(FindFirstName(longer), u"");
    // No call at all shows that the length is checked before the system is asked.
    EXPECT_EQ(fake::CallCount("FindFirstFileW"), 0);
}

}  // namespace
