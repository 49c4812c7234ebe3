// The failure model: each guarded call judged by its own result, the last
// error read only for a failure, and the codes of damaged storage fatal.
#include <gtest/gtest.h>

#include "fake.h"
#include "platform/process.h"
#include "platform/win32/guard.h"

namespace {

// The system codes that say the process's own storage is damaged, and the
// codes beside them, which do not.
constexpr DWORD DAMAGED_STORAGE_CODES[] = {7, 9, 10};
constexpr DWORD NEIGHBOUR_CODES[] = {ERROR_INVALID_HANDLE, ERROR_NOT_ENOUGH_MEMORY, 11};
// The error boxes the guard turns off, and one mode a caller might have set.
constexpr UINT QUIET_ERROR_MODE = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;
constexpr UINT CALLERS_ERROR_MODE = 0x0004;

class GuardedSystemCallTest : public testing::Test {
protected:
    void SetUp() override { fake::Reset(); }

    static Guarded<HANDLE> GuardedStdHandle() {
        return GuardedSystemCall([] { return GetStdHandle(STD_OUTPUT_HANDLE); }, INVALID_HANDLE_VALUE);
    }
};

TEST_F(GuardedSystemCallTest, ASuccessThatLeavesALastErrorIsASuccess) {
    fake::LeaveErrorOnCall("GetStdHandle", 1, ERROR_ALREADY_EXISTS);
    auto call = GuardedStdHandle();
    EXPECT_NE(call.value, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(call.failed);
    EXPECT_EQ(call.systemCode, ERROR_SUCCESS);  // not read after a success
}

TEST_F(GuardedSystemCallTest, AFailureGivesItsLastError) {
    fake::FailCall("GetStdHandle", 1, ERROR_DISK_FULL);
    auto call = GuardedStdHandle();
    EXPECT_EQ(call.value, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(call.failed);
    EXPECT_EQ(call.systemCode, ERROR_DISK_FULL);
}

// A call that fails without a word of its own gives no code left over from
// before it.
TEST_F(GuardedSystemCallTest, ClearsTheLastErrorBeforeTheCall) {
    SetLastError(ERROR_ACCESS_DENIED);
    auto call = GuardedSystemCall([] { return BOOL{FALSE}; }, FALSE);
    EXPECT_TRUE(call.failed);
    EXPECT_EQ(call.systemCode, ERROR_SUCCESS);
}

TEST_F(GuardedSystemCallTest, ErrorBoxesAreOffDuringTheCallOnly) {
    SetErrorMode(CALLERS_ERROR_MODE);
    UINT modeDuringCall = 0;
    GuardedSystemCall(
        [&] {
            modeDuringCall = fake::ErrorMode();
            return 0;
        },
        -1);
    EXPECT_EQ(modeDuringCall, QUIET_ERROR_MODE);
    EXPECT_EQ(fake::ErrorMode(), CALLERS_ERROR_MODE);
}

TEST(GuardDeathTest, AFailureWithACodeOfDamagedStorageEndsTheProcessWith255) {
    for (DWORD code : DAMAGED_STORAGE_CODES) {
        EXPECT_EXIT(
            {
                fake::Reset();
                fake::FailCall("GetStdHandle", 1, code);
                GuardedSystemCall([] { return GetStdHandle(STD_OUTPUT_HANDLE); }, INVALID_HANDLE_VALUE);
                std::exit(0);
            },
            testing::ExitedWithCode(EXIT_FATAL), "")
            << code;
    }
}

// Only a failure ends the process, and only for those codes: the codes
// beside them fail the call alone, and a success that leaves one is a success.
TEST_F(GuardedSystemCallTest, OtherCodesAndSuccessesGoOn) {
    for (DWORD code : NEIGHBOUR_CODES) {
        fake::FailCall("GetStdHandle", 1, code);
        auto call = GuardedStdHandle();
        EXPECT_TRUE(call.failed) << code;
        EXPECT_EQ(call.systemCode, code);
    }
    for (DWORD code : DAMAGED_STORAGE_CODES) {
        fake::LeaveErrorOnCall("GetStdHandle", 1, code);
        EXPECT_FALSE(GuardedStdHandle().failed) << code;
    }
}

}  // namespace
