// The failure model: translation of system codes, recording, the guard.
#include <gtest/gtest.h>

#include "console/guard.h"
#include "fake.h"

namespace {

struct Translation {
    DWORD systemCode;
    uint8_t errorNumber;
};

// Every row of the table, the codes either side of its edges, and the rule for
// codes of 40 and more.
constexpr Translation TRANSLATIONS[] = {
    {1, 75},   {2, 53},   {3, 76},   {4, 67},   {5, 70},   {6, 51},   {7, 241},  {8, 7},
    {9, 241},  {10, 241}, {11, 51},  {12, 51},  {13, 51},  {14, 7},   {15, 68},  {16, 75},
    {17, 74},  {18, 53},  {19, 70},  {20, 68},  {21, 71},  {22, 51},  {23, 72},  {24, 51},
    {25, 72},  {26, 72},  {27, 72},  {28, 72},  {29, 72},  {30, 72},  {31, 72},  {32, 70},
    {33, 70},  {34, 72},  {35, 72},  {36, 70},  {37, 75},  {38, 62},  {39, 61},  {40, 75},
    {86, 75},  {87, 5},   {88, 75},  {111, 75}, {112, 61}, {113, 75}, {183, 75}, {232, 75},
    {0xFFFFFFFF, 75},
};

TEST(TranslateSystemError, EveryCodeOfTheTable) {
    for (const Translation& row : TRANSLATIONS)
        EXPECT_EQ(TranslateSystemError(row.systemCode), row.errorNumber) << "system code " << row.systemCode;
}

TEST(RecordError, StoresAndKeepsTheNumber) {
    ErrorSlot slot = {};
    RecordError(slot, 61);
    EXPECT_EQ(slot.number, 61);
    // A successful operation afterwards leaves the slot as it was.
    fake::Reset();
    auto call = GuardedSystemCall([] { return GetLastError(); });
    EXPECT_FALSE(call.Failed());
    EXPECT_EQ(slot.number, 61);
}

TEST(RecordErrorDeathTest, FatalNumbersEndTheProcessWith255) {
    for (uint8_t number : {uint8_t{241}, uint8_t{250}, uint8_t{255}}) {
        EXPECT_EXIT(
            {
                ErrorSlot slot = {};
                RecordError(slot, number);
            },
            testing::ExitedWithCode(255), "")
            << int(number);
    }
    ErrorSlot slot = {};
    RecordError(slot, 240);
    EXPECT_EQ(slot.number, 240);
}

class GuardedSystemCallTest : public testing::Test {
protected:
    void SetUp() override { fake::Reset(); }
};

TEST_F(GuardedSystemCallTest, SuccessThatLeavesALastErrorCountsAsFailure) {
    fake::LeaveErrorOnCall("GetStdHandle", 1, ERROR_ALREADY_EXISTS);
    auto call = GuardedSystemCall([] { return GetStdHandle(STD_OUTPUT_HANDLE); });
    EXPECT_NE(call.value, INVALID_HANDLE_VALUE);  // the function's own result is kept
    EXPECT_TRUE(call.Failed());
    EXPECT_EQ(call.systemCode, ERROR_ALREADY_EXISTS);
    EXPECT_EQ(call.errorNumber, 75);
}

TEST_F(GuardedSystemCallTest, ClearsTheLastErrorBeforeTheCall) {
    SetLastError(ERROR_ACCESS_DENIED);
    auto call = GuardedSystemCall([] { return GetStdHandle(STD_OUTPUT_HANDLE); });
    EXPECT_FALSE(call.Failed());
    EXPECT_EQ(call.errorNumber, 0);
}

TEST_F(GuardedSystemCallTest, FailureGivesTheTranslatedNumber) {
    fake::FailCall("GetStdHandle", 1, ERROR_DISK_FULL);
    auto call = GuardedSystemCall([] { return GetStdHandle(STD_OUTPUT_HANDLE); });
    EXPECT_TRUE(call.Failed());
    EXPECT_EQ(call.errorNumber, 61);
}

TEST_F(GuardedSystemCallTest, ErrorBoxesAreOffDuringTheCallOnly) {
    fake::Reset();
    SetErrorMode(0x0004);
    UINT modeDuringCall = 0;
    GuardedSystemCall([&] {
        modeDuringCall = fake::ErrorMode();
        return 0;
    });
    EXPECT_EQ(modeDuringCall, 0x8001u);
    EXPECT_EQ(fake::ErrorMode(), 0x0004u);
}

}  // namespace
