// The folder queries on the fake: the calls they make, and the texts they
// refuse before any.
#include <gtest/gtest.h>

#include "fake.h"
#include "files/files.h"
#include "files/search_text.h"

namespace {

class SearchState : public testing::Test {
protected:
    void SetUp() override {
        fake::Reset();
        fake::AddFolder(u"C:\\T");
    }
};

TEST_F(SearchState, QuestionsThatNeedNoSystemCallMakeNone) {
    EXPECT_EQ(FolderExists(u"C:\\T?"), 0);
    EXPECT_EQ(FolderExists(u""), 0);
    EXPECT_TRUE(fake::CallLog().empty());
}

TEST_F(SearchState, TextsTooLongForTheBufferAreNotCut) {
    // Cut to the buffer's length, this path would name a file that does exist.
    std::u16string kept = u"C:\\T\\" + std::u16string(SEARCH_PATH_UNITS - 5, u'a');
    fake::AddFile(kept, 1);
    std::u16string longer = kept + u"b";
    EXPECT_EQ(AnyEntryMatches(longer), FALSE_VALUE);
    EXPECT_EQ(fake::CallCount("FindFirstFileW"), 0);
}

}  // namespace
