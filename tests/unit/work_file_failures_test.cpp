// Work-file output on the fake: the order of file numbers, the calls each
// operation makes, and what every failure leaves behind.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <vector>

#include "console/process.h"
#include "fake.h"
#include "files/files.h"

namespace {

constexpr uint32_t FULL_SLICE = 53687091;
constexpr int LAST_NUMBER = 32767;
const std::u16string WORK_FILE = u"C:\\00000001.NM!";

class WorkFileFailures : public testing::Test {
protected:
    void SetUp() override {
        fake::Reset();
        ASSERT_TRUE(AcquireThreadStorage());
    }
    void TearDown() override { ReleaseThreadStorage(); }

    FileNumber Open(const std::u16string& path = WORK_FILE) {
        FileNumber number = NextFileNumber();
        OpenForOutput(slot, path, number);
        return number;
    }

    ErrorSlot slot = {};
};

// The counter lives for the whole process, so the tests see it in whatever
// state earlier tests left it; they check what follows from any state.
TEST_F(WorkFileFailures, NumbersRiseOverClosesAndWrapTo1) {
    FileNumber first = NextFileNumber();
    FileNumber number = Open();
    EXPECT_EQ(number, first % LAST_NUMBER + 1);
    CloseFile(slot, number);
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
    CloseFile(slot, open);
}

TEST_F(WorkFileFailures, AnOpenMakesANewFileAndSharesItWithNoOne) {
    FileNumber number = NextFileNumber();
    EXPECT_EQ(OpenForOutput(slot, WORK_FILE, number), OPEN_DONE);
    EXPECT_EQ(slot.number, 0);
    // Compression is turned off before anything is written; the fake volume
    // has none and refuses, which records nothing.
    // The new file's identity is kept first, for the restore.
    EXPECT_EQ(fake::CallLog(), (std::vector<std::string>{"CreateFileW", "GetFileInformationByHandle", "GetFileType",
                                                         "SetFilePointer", "SetEndOfFile", "DeviceIoControl"}));
    for (DWORD access : {GENERIC_READ, GENERIC_WRITE}) {
        HANDLE other = CreateFileW(WORK_FILE.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(other, INVALID_HANDLE_VALUE);
    }
    CloseFile(slot, number);
}

// Whatever is at the name already is someone else's: a file of theirs, a
// hidden one, a folder.
TEST_F(WorkFileFailures, ANameThatIsTakenIsLeftAsItIs) {
    fake::AddFile(WORK_FILE, 1 << 20, FILE_ATTRIBUTE_HIDDEN);
    fake::AddFolder(u"C:\00000002.NM!");
    for (const std::u16string& path : {WORK_FILE, std::u16string(u"C:\00000002.NM!")}) {
        slot.number = 0;
        FileNumber number = NextFileNumber();
        EXPECT_EQ(OpenForOutput(slot, path, number), OPEN_NAME_TAKEN);
        EXPECT_EQ(slot.number, 75);  // ERROR_FILE_EXISTS
        WriteText(slot, number, ByteText(10, '\0'));
        EXPECT_EQ(slot.number, 52);
        CloseFile(slot, number);
    }
    EXPECT_EQ(fake::CallCount("CreateFileW"), 2);
    EXPECT_EQ(fake::CallCount("SetEndOfFile"), 0);
    EXPECT_EQ(fake::FileSize(WORK_FILE), 1u << 20);
    EXPECT_TRUE(fake::Exists(u"C:\00000002.NM!"));
}

TEST_F(WorkFileFailures, AFailedOpenCreatesNothingAndItsWritesMakeNoCall) {
    fake::FailCall("CreateFileW", 1, ERROR_ACCESS_DENIED);
    FileNumber number = Open();
    EXPECT_EQ(slot.number, 70);
    int callsBefore = int(fake::CallLog().size());
    WriteText(slot, number, ByteText(10, '\0'));
    EXPECT_EQ(slot.number, 52);
    CloseFile(slot, number);
    EXPECT_EQ(int(fake::CallLog().size()), callsBefore);
    EXPECT_FALSE(fake::Exists(WORK_FILE));
}

class FailedEmptying : public WorkFileFailures, public testing::WithParamInterface<const char*> {};

TEST_P(FailedEmptying, UndoesTheOpen) {
    fake::FailCall(GetParam(), 1, ERROR_WRITE_PROTECT);
    FileNumber number = NextFileNumber();
    EXPECT_EQ(OpenForOutput(slot, WORK_FILE, number), OPEN_FAILED_AFTER_CREATE);
    EXPECT_EQ(slot.number, 70);
    EXPECT_EQ(fake::CallCount("CloseHandle"), 1);
    WriteText(slot, number, ByteText(1, '\0'));
    EXPECT_EQ(slot.number, 52);
    // The file it made is closed again: it can be deleted.
    EXPECT_TRUE(DeleteFileW(WORK_FILE.c_str()));
}

INSTANTIATE_TEST_SUITE_P(Calls, FailedEmptying, testing::Values("SetFilePointer", "SetEndOfFile"));

TEST_F(WorkFileFailures, AnOpenThatIsNoDiskFileIsNotEmptiedOrCut) {
    fake::FailCall("GetFileType", 1, ERROR_INVALID_HANDLE);
    FileNumber number = Open();
    EXPECT_EQ(slot.number, 0);  // the type's outcome is not looked at
    EXPECT_EQ(fake::CallCount("SetFilePointer"), 0);
    CloseFile(slot, number);
    EXPECT_EQ(fake::CallCount("SetEndOfFile"), 0);
    EXPECT_EQ(fake::CallCount("CloseHandle"), 1);
}

TEST_F(WorkFileFailures, ATextIsOneWriteWhateverItsSize) {
    FileNumber number = Open();
    WriteText(slot, number, ByteText());
    EXPECT_EQ(fake::CallCount("WriteFile"), 0);
    EXPECT_EQ(WriteText(slot, number, RepeatByte(slot, FULL_SLICE, 0)), FULL_SLICE);
    ASSERT_EQ(fake::FileWrites().size(), 1u);
    EXPECT_EQ(fake::FileWrites()[0].size, FULL_SLICE);
    EXPECT_EQ(fake::CallCount("WriteFile"), 1);
    CloseFile(slot, number);
    EXPECT_EQ(slot.number, 0);
    EXPECT_TRUE(fake::OnlyZeros(WORK_FILE));
    EXPECT_EQ(fake::FileSize(WORK_FILE), FULL_SLICE);
}

TEST_F(WorkFileFailures, AFullVolumeRecords61AndTakesWhatFits) {
    fake::SetVolume(1, 512, 3, 100);
    FileNumber number = Open();
    EXPECT_EQ(WriteText(slot, number, ByteText(1000, '\0')), 1000u);
    EXPECT_EQ(slot.number, 0);
    EXPECT_EQ(WriteText(slot, number, ByteText(1000, '\0')), 536u);
    EXPECT_EQ(slot.number, 61);
    slot.number = 0;
    EXPECT_EQ(WriteText(slot, number, ByteText(1000, '\0')), 0u);
    EXPECT_EQ(slot.number, 61);
    CloseFile(slot, number);
    EXPECT_EQ(fake::FileSize(WORK_FILE), 1536u);
    EXPECT_EQ(fake::FreeClusters(), 0u);
}

TEST_F(WorkFileFailures, ASuccessfulWriteThatLeavesACodeStillCounts) {
    FileNumber number = Open();
    fake::LeaveErrorOnCall("WriteFile", 1, ERROR_HANDLE_DISK_FULL);
    WriteText(slot, number, ByteText(10, '\0'));
    EXPECT_EQ(slot.number, 61);
    CloseFile(slot, number);
}

struct CloseFailure {
    const char* label;
    std::vector<const char*> failing;
    uint8_t recorded;
};

class FailedClose : public WorkFileFailures, public testing::WithParamInterface<CloseFailure> {};

TEST_P(FailedClose, RecordsTheFirstFailureAndFreesTheNumber) {
    FileNumber number = Open();
    for (const char* function : GetParam().failing) fake::FailCall(function, 1, function[0] == 'S' ? 19 : 6);
    CloseFile(slot, number);
    EXPECT_EQ(slot.number, GetParam().recorded);
    EXPECT_EQ(fake::CallCount("CloseHandle"), 1);  // tried even after a failed cut
    slot.number = 0;
    CloseFile(slot, number);  // no longer open: silent
    WriteText(slot, number, ByteText(1, '\0'));
    EXPECT_EQ(slot.number, 52);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FailedClose,
    testing::Values(CloseFailure{"Cut", {"SetEndOfFile"}, 70}, CloseFailure{"Close", {"CloseHandle"}, 51},
                    CloseFailure{"Both", {"SetEndOfFile", "CloseHandle"}, 70}),
    [](const testing::TestParamInfo<CloseFailure>& info) { return std::string(info.param.label); });

TEST(RepeatByte, BuildsTheBlock) {
    ErrorSlot slot = {};
    EXPECT_EQ(RepeatByte(slot, 0, 0), ByteText());
    EXPECT_EQ(RepeatByte(slot, 5, 0x41), "AAAAA");
    EXPECT_EQ(RepeatByte(slot, 3, 0), ByteText(3, '\0'));
    EXPECT_EQ(slot.number, 0);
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
// gave the empty text and recorded 7.
[[noreturn]] void RepeatByteWithoutRoom() {
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = rlim_t(256) << 20;
    setrlimit(RLIMIT_AS, &limit);
    ErrorSlot slot = {};
    ByteText block = RepeatByte(slot, 1u << 30, 0);
    std::exit(block.empty() && slot.number == 7 ? 0 : 1);
}

TEST(RepeatByteDeathTest, NoMemoryRecords7AndGivesTheEmptyText) {
    EXPECT_EXIT(RepeatByteWithoutRoom(), testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
