// The zero block on the fake: one system block per size of write, at most one
// at a time, every one given back however the fill ends, and a fill that
// cannot have one writes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/wipe.h"
#include "fake.h"
#include "whole_run.h"
#include "files/files.h"

namespace {

class ZeroBlockTest : public WholeRun {
protected:
    static int32_t RunOnC() { return Run(u"C"); }

    // The blocks held while each write to a work file was made, into `held`.
    void RecordBlocksAtEachWrite() {
        fake::SetFileWriteHook([this](const fake::FileWrite&) { held.push_back(fake::LiveAllocations()); });
    }

    std::vector<std::vector<SIZE_T>> held;
};

TEST_F(ZeroBlockTest, OneBlockPerSizeOfWriteAndNoneLeftAfterTheRun) {
    // 40 slices of 2,500 bytes, then the 39 bytes left as a small file.
    fake::SetVolume(1, 1, 100039, 200000);
    RecordBlocksAtEachWrite();
    EXPECT_EQ(RunOnC(), EXIT_DONE);
    ASSERT_EQ(held.size(), 42u);  // and the small work file after the fill, from a text of its own
    for (size_t write = 0; write < 40; ++write) EXPECT_EQ(held[write], std::vector<SIZE_T>{2500}) << write;
    EXPECT_EQ(held[40], std::vector<SIZE_T>{39});
    EXPECT_EQ(fake::CallCount("VirtualAlloc"), 2);
    EXPECT_TRUE(fake::LiveAllocations().empty());
}

TEST_F(ZeroBlockTest, EscapeGivesTheBlockBack) {
    fake::SetVolume(1, 1, 100000, 200000);
    fake::PushKey(27, 1);
    EXPECT_EQ(RunOnC(), EXIT_STOPPED);
    EXPECT_EQ(fake::FileWrites().size(), 1u);
    EXPECT_EQ(fake::CallCount("VirtualAlloc"), 1);
    EXPECT_TRUE(fake::LiveAllocations().empty());
}

TEST_F(ZeroBlockTest, NoBlockWritesNothingUntilOneCanBeHad) {
    fake::AddFolder(u"C:\\Work");
    FileNumber number = NextFileNumber();
    OpenForOutput("C:\\Work\\00000001.NM!", number);
    ZeroBlock block;
    fake::FailCall("VirtualAlloc", 1, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(WriteText(number, ZerosOfSize(block, 4096)), 0u);
    EXPECT_EQ(fake::CallCount("WriteFile"), 0);
    EXPECT_EQ(WriteText(number, ZerosOfSize(block, 4096)), 4096u);
    CloseFile(number);
    EXPECT_EQ(fake::FileSize(u"C:\\Work\\00000001.NM!"), 4096u);
}

TEST_F(ZeroBlockTest, AFillWithoutAnyBlockEndsAfterItsFirstFileAndLeavesNothing) {
    fake::SetVolume(1, 1, 100000, 200000);
    fake::FailFrom("VirtualAlloc", 1, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(RunOnC(), EXIT_NOT_WIPED);
    EXPECT_TRUE(fake::FileWrites().empty());
    EXPECT_EQ(fake::CallCount("VirtualAlloc"), 40);
    EXPECT_TRUE(fake::FilesIn(u"C:\\").empty());
}

}  // namespace
