// The folder queries on the fake: the calls they make, and the texts they
// refuse before any.
#include <gtest/gtest.h>

#include "fake.h"
#include "platform/folder.h"
#include "platform/platform.h"

namespace {

class SearchState : public testing::Test {
protected:
    void SetUp() override {
        fake::Reset();
        fake::AddFolder(u"C:\\T");
    }
};

TEST_F(SearchState, QuestionsThatNeedNoSystemCallMakeNone) {
    EXPECT_EQ(HoldTargetFolder("C:\\T?\\").fault, Fault::NotFound);
    EXPECT_EQ(HoldTargetFolder("").fault, Fault::NotFound);
    EXPECT_EQ(fake::CallCount("GetFileAttributesW"), 0);
    EXPECT_EQ(fake::CallCount("CreateFileW"), 0);
}

TEST_F(SearchState, TextsTooLongForTheBufferAreNotCut) {
    // Cut to the buffer's length, this path would name a file that does exist.
    std::u16string kept = u"C:\\T\\" + std::u16string(LONGEST_PATH_UNITS - 5, u'a');
    fake::AddFile(kept, 1);
    HeldFolder held = HoldTargetFolder("C:\\T\\");
    ASSERT_EQ(held.fault, Fault::None);
    EntriesFound found = AnyWorkFileThere(held.folder, std::string(LONGEST_PATH_UNITS - 5, 'a') + "b");
    EXPECT_FALSE(found.any);
    EXPECT_EQ(fake::CallCount("FindFirstFileW"), 0);
    ReleaseTargetFolder(held.folder);
}

}  // namespace
