// Work-file output on the fake: the order of file numbers, the calls each
// operation makes, and what every failure leaves behind.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <vector>

#include "fake.h"
#include "files/file_table.h"
#include "program_output.h"

namespace {

using expected::FULL_SLICE;
constexpr int LAST_NUMBER = 32767;
const std::u16string WORK_FILE = u"C:\\00000001.NM!";
const ByteText WORK_FILE_PATH = "C:\\00000001.NM!";

class WorkFileFailures : public testing::Test {
protected:
    void SetUp() override { fake::Reset(); }

    FileNumber Open(const ByteText& path = WORK_FILE_PATH) {
        FileNumber number = NextFileNumber();
        OpenForOutput(path, number);
        return number;
    }
};

// The counter lives for the whole process, so the tests see it in whatever
// state earlier tests left it; they check what follows from any state.
TEST_F(WorkFileFailures, NumbersRiseOverClosesAndWrapTo1) {
    FileNumber first = NextFileNumber();
    FileNumber number = Open();
    EXPECT_EQ(number, first % LAST_NUMBER + 1);
    CloseFile(number);
    // The number just closed is free again, but the next one is still higher.
    EXPECT_EQ(NextFileNumber(), number % LAST_NUMBER + 1);

    FileNumber last = 0;
    for (int i = 0; i < LAST_NUMBER && last != LAST_NUMBER; ++i) last = NextFileNumber();
    ASSERT_EQ(last, LAST_NUMBER);
    EXPECT_EQ(NextFileNumber(), 1);
    EXPECT_EQ(NextFileNumber(), 2);
}

TEST_F(WorkFileFailures, OpenNumbersAreSkipped) {
    FileNumber open = Open();
    FileNumber next = 0;
    for (int i = 0; i < LAST_NUMBER; ++i) {
        next = NextFileNumber();
        ASSERT_NE(next, open);
        if (next % LAST_NUMBER + 1 == open) break;
    }
    EXPECT_EQ(NextFileNumber(), open % LAST_NUMBER + 1);
    CloseFile(open);
}

TEST_F(WorkFileFailures, AnOpenMakesANewFileAndSharesItWithNoOne) {
    FileNumber number = NextFileNumber();
    EXPECT_EQ(OpenForOutput(WORK_FILE_PATH, number), OPEN_DONE);
    // Compression is turned off before anything is written; the fake volume
    // has none and refuses, which fails nothing.
    // The path is read as the file is created; the new file's identity is
    // kept first, for the restore.
    EXPECT_EQ(fake::CallLog(), (std::vector<std::string>{"MultiByteToWideChar", "MultiByteToWideChar", "CreateFileW",
                                                         "GetFileInformationByHandle", "GetFileType",
                                                         "DeviceIoControl"}));
    for (DWORD access : {GENERIC_READ, GENERIC_WRITE}) {
        HANDLE other = CreateFileW(WORK_FILE.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(other, INVALID_HANDLE_VALUE);
    }
    CloseFile(number);
}

// Whatever is at the name already is someone else's: a file of theirs, a
// hidden one, a folder.
TEST_F(WorkFileFailures, ANameThatIsTakenIsLeftAsItIs) {
    fake::AddFile(WORK_FILE, 1 << 20, FILE_ATTRIBUTE_HIDDEN);
    fake::AddFolder(u"C:\\00000002.NM!");
    for (const ByteText& path : {WORK_FILE_PATH, ByteText("C:\\00000002.NM!")}) {
        FileNumber number = NextFileNumber();
        EXPECT_EQ(OpenForOutput(path, number), OPEN_NAME_TAKEN);
        EXPECT_FALSE(FileNumberInUse(number));
        EXPECT_EQ(WriteText(number, ByteText(10, '\0')), 0u);
        CloseFile(number);
    }
    EXPECT_EQ(fake::CallCount("CreateFileW"), 2);
    EXPECT_EQ(fake::CallCount("SetEndOfFile"), 0);
    EXPECT_EQ(fake::FileSize(WORK_FILE), 1u << 20);
    EXPECT_TRUE(fake::Exists(u"C:\\00000002.NM!"));
}

TEST_F(WorkFileFailures, AFailedOpenCreatesNothingAndItsWritesMakeNoCall) {
    fake::FailCall("CreateFileW", 1, ERROR_ACCESS_DENIED);
    FileNumber number = NextFileNumber();
    EXPECT_EQ(OpenForOutput(WORK_FILE_PATH, number), OPEN_FAILED);
    EXPECT_FALSE(FileNumberInUse(number));
    int callsBefore = int(fake::CallLog().size());
    EXPECT_EQ(WriteText(number, ByteText(10, '\0')), 0u);
    CloseFile(number);
    EXPECT_EQ(int(fake::CallLog().size()), callsBefore);
    EXPECT_FALSE(fake::Exists(WORK_FILE));
}

// A device or a pipe keeps nothing on a disk: no compression to turn off,
// nothing to flush.
TEST_F(WorkFileFailures, AnOpenThatIsNoDiskFileGetsNoDiskCalls) {
    fake::FailCall("GetFileType", 1, ERROR_INVALID_HANDLE);
    FileNumber number = NextFileNumber();
    EXPECT_EQ(OpenForOutput(WORK_FILE_PATH, number), OPEN_DONE);  // the type's failure only makes it no disk file
    EXPECT_EQ(fake::CallCount("DeviceIoControl"), 0);
    EXPECT_TRUE(FlushFile(number));
    EXPECT_EQ(fake::CallCount("FlushFileBuffers"), 0);
    CloseFile(number);
    EXPECT_EQ(fake::CallCount("CloseHandle"), 1);
}

TEST_F(WorkFileFailures, ATextIsOneWriteWhateverItsSize) {
    FileNumber number = Open();
    WriteText(number, ByteText());
    EXPECT_EQ(fake::CallCount("WriteFile"), 0);
    EXPECT_EQ(WriteText(number, RepeatByte(FULL_SLICE, 0)), FULL_SLICE);
    ASSERT_EQ(fake::FileWrites().size(), 1u);
    EXPECT_EQ(fake::FileWrites()[0].size, FULL_SLICE);
    EXPECT_EQ(fake::CallCount("WriteFile"), 1);
    CloseFile(number);
    EXPECT_TRUE(fake::OnlyZeros(WORK_FILE));
    EXPECT_EQ(fake::FileSize(WORK_FILE), FULL_SLICE);
}

TEST_F(WorkFileFailures, AFullVolumeTakesWhatFits) {
    fake::SetVolume(1, 512, 3, 100);
    FileNumber number = Open();
    EXPECT_EQ(WriteText(number, ByteText(1000, '\0')), 1000u);
    EXPECT_EQ(WriteText(number, ByteText(1000, '\0')), 536u);
    EXPECT_EQ(WriteText(number, ByteText(1000, '\0')), 0u);
    CloseFile(number);
    EXPECT_EQ(fake::FileSize(WORK_FILE), 1536u);
    EXPECT_EQ(fake::FreeClusters(), 0u);
}

// Judged by its result: a write that returns success and leaves a code
// behind stored all its bytes.
TEST_F(WorkFileFailures, ASuccessfulWriteThatLeavesACodeIsASuccess) {
    FileNumber number = Open();
    fake::LeaveErrorOnCall("WriteFile", 1, ERROR_HANDLE_DISK_FULL);
    EXPECT_EQ(WriteText(number, ByteText(10, '\0')), 10u);
    EXPECT_EQ(WriteText(number, ByteText(5, '\0')), 5u);
    CloseFile(number);
    EXPECT_EQ(fake::FileSize(WORK_FILE), 15u);
}

TEST_F(WorkFileFailures, AFailedCloseStillFreesTheNumber) {
    FileNumber number = Open();
    fake::FailCall("CloseHandle", 1, ERROR_INVALID_HANDLE);
    CloseFile(number);
    EXPECT_EQ(fake::CallCount("CloseHandle"), 1);
    EXPECT_FALSE(FileNumberInUse(number));
    int callsBefore = int(fake::CallLog().size());
    CloseFile(number);  // no longer open: no call
    EXPECT_EQ(WriteText(number, ByteText(1, '\0')), 0u);
    EXPECT_EQ(int(fake::CallLog().size()), callsBefore);
}

TEST(RepeatByte, BuildsTheBlock) {
    EXPECT_EQ(RepeatByte(0, 0), ByteText());
    EXPECT_EQ(RepeatByte(5, 0x41), "AAAAA");
    EXPECT_EQ(RepeatByte(3, 0), ByteText(3, '\0'));
}

#if defined(__SANITIZE_ADDRESS__)
#define NULLMARK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NULLMARK_SANITIZED 1
#endif
#endif

// The sanitizers' allocator ends the process instead of failing an allocation;
// qemu-user keeps an address-space limit away from the program it runs, to
// have room for itself, so the allocation does not fail there.
#if !defined(NULLMARK_SANITIZED) && !defined(NULLMARK_UNDER_QEMU)
// In a child whose address space cannot hold the block: 0 when RepeatByte
// gave the empty text.
[[noreturn]] void RepeatByteWithoutRoom() {
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = rlim_t(256) << 20;
    setrlimit(RLIMIT_AS, &limit);
    ByteText block = RepeatByte(1u << 30, 0);
    std::exit(block.empty() ? 0 : 1);
}

TEST(RepeatByteDeathTest, NoMemoryGivesTheEmptyText) {
    EXPECT_EXIT(RepeatByteWithoutRoom(), testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
