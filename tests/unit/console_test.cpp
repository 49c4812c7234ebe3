// Console output, the title, start-up and the control handler on the fake.
#include <gtest/gtest.h>

#include <cstdlib>

#include "console/output.h"
#include "driver/exit_codes.h"
#include "fake.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/win32/console_handles.h"
#include "start/process.h"

namespace {

class ConsoleTest : public testing::Test {
protected:
    // The fake is reset first because SetUpConsole takes its handles from it. Running both before
    // each test also replaces the shared consoleHandles that an earlier test may have changed.
    void SetUp() override {
        fake::Reset();
        SetUpConsole();
    }
};

TEST_F(ConsoleTest, EachTextIsOneWriteAndEachLineEndAnother) {
    ConsoleWrite("Writing ");
    ConsoleWrite("");
    ConsoleWriteLine("abc");
    ConsoleWriteLine("");
    // The length is given because a text built from the bare literal would end at the zero byte,
    // leaving one byte instead of three.
    ByteText withZero("a\0b", 3);
    ConsoleWrite(withZero);
    // The empty ConsoleWrite has no entry here, while the empty ConsoleWriteLine still adds its
    // line end, hence two line ends in a row after "abc".
    std::vector<std::string> expected = {"Writing ", "abc", "\r\n", "\r\n", withZero};
    EXPECT_EQ(fake::OutputWrites(), expected);
    EXPECT_EQ(fake::Output(), "Writing abc\r\n\r\n" + withZero);
    EXPECT_TRUE(fake::Written(fake::StdHandle(STD_ERROR_HANDLE)).empty());
}

// Windows keeps no stream of errors apart: an error line is standard
// output's, in its place among the others.
TEST_F(ConsoleTest, ErrorLinesGoToStandardOutputInTheirPlace) {
    WriteOutput(Stream::Lines, "a", 1);
    // The length counts the line end too: b, CR and LF make 3.
    WriteOutput(Stream::Errors, "b\r\n", 3);
    WriteOutput(Stream::Lines, "c", 1);
    EXPECT_EQ(fake::OutputWrites(), (std::vector<std::string>{"a", "b\r\n", "c"}));
    EXPECT_TRUE(fake::Written(fake::StdHandle(STD_ERROR_HANDLE)).empty());
}

TEST_F(ConsoleTest, AFailedWriteIsPassedOverAndTheLineEndStillWritten) {
    fake::FailCall("WriteFile", 1, ERROR_DISK_FULL);
    ConsoleWriteLine("lost");
    EXPECT_EQ(fake::Output(), "\r\n");
    // One attempt for the text and one for the line end: the failed write is not tried again.
    EXPECT_EQ(fake::CallCount("WriteFile"), 2);
}

TEST_F(ConsoleTest, AnInvalidHandleIsNotFatal) {
    // Every write now fails, not just one as with FailCall. The next fixture's SetUp puts a valid
    // handle back.
    consoleHandles.stdOutput = INVALID_HANDLE_VALUE;
    ConsoleWriteLine("nowhere");
    ConsoleWriteLine("still here");
    // Two lines of two writes each: a failure does not stop the later attempts.
    EXPECT_EQ(fake::CallCount("WriteFile"), 4);
    EXPECT_TRUE(fake::Output().empty());
}

TEST_F(ConsoleTest, TitlesAreWholeAndUnguarded) {
    SetTitle("Nullmark ");
    SetTitle("");
    // The 1 counts from here, not from the start of the test: two titles have already been set,
    // and the third is the one refused.
    fake::FailCall("SetConsoleTitleW", 1, ERROR_INVALID_HANDLE);
    SetTitle("lost");
    std::vector<std::u16string> expected = {u"Nullmark ", u""};
    EXPECT_EQ(fake::Titles(), expected);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);  // nothing cleared it: the call was not guarded
}

TEST_F(ConsoleTest, SleepIsPassedOn) {
    SleepMilliseconds(1000);
    // Comparing the whole list also shows that the wait is one call, not several shorter ones.
    EXPECT_EQ(fake::Sleeps(), std::vector<DWORD>{1000});
}

TEST(SetUpConsole, ModesHandlesAndHandler) {
    fake::Reset();
    SetUpConsole();
    EXPECT_EQ(consoleHandles.stdOutput, fake::StdHandle(STD_OUTPUT_HANDLE));
    // The two fields are the same only while standard output is a console; the next test covers
    // the other case.
    EXPECT_EQ(consoleHandles.consoleOutput, consoleHandles.stdOutput);
    EXPECT_NE(consoleHandles.consoleInput, INVALID_HANDLE_VALUE);
    EXPECT_EQ(fake::ConsoleModeOf(consoleHandles.stdOutput), 3u);
    EXPECT_EQ(fake::ConsoleModeOf(consoleHandles.stdInput), 0u);
    EXPECT_EQ(fake::ControlHandler(), &ConsoleControlHandler);
    EXPECT_FALSE(fake::CursorWasRepaired());
}

TEST(SetUpConsole, OutputToAFileLeavesTheModeToStandardError) {
    fake::Reset();
    fake::SetStdOutputKind(fake::StreamKind::File);
    SetUpConsole();
    EXPECT_EQ(consoleHandles.consoleOutput, fake::StdHandle(STD_ERROR_HANDLE));
    // A file has no console mode to set, so the mode goes to the stream that still leads to a
    // console.
    EXPECT_EQ(fake::ConsoleModeOf(consoleHandles.stdError), 3u);
}

TEST(SetUpConsole, WithoutAConsoleEverythingFailsQuietly) {
    fake::Reset();
    fake::SetHasConsole(false);
    SetUpConsole();
    EXPECT_EQ(consoleHandles.consoleInput, INVALID_HANDLE_VALUE);
}

TEST(SetUpConsole, InvisibleCursorIsRepaired) {
    fake::Reset();
    fake::SetCursorSize(fake::StdHandle(STD_OUTPUT_HANDLE), 0);
    SetUpConsole();
    EXPECT_TRUE(fake::CursorWasRepaired());
}

TEST(ConsoleControlHandler, IgnoresInterruptsAndLeavesTheRestToTheSystem) {
    struct Row {
        DWORD controlType;
        BOOL result;
    };
    // TRUE tells Windows the event is handled, so the default handler, which would end the
    // process, is not called. FALSE passes the event on. The values 3 and 4 lie between the close
    // and logoff events and have no name of their own.
    const Row rows[] = {{CTRL_C_EVENT, TRUE},       {CTRL_BREAK_EVENT, TRUE},     {CTRL_CLOSE_EVENT, TRUE},
                        {3, FALSE},                 {4, FALSE},                   {CTRL_LOGOFF_EVENT, FALSE},
                        {CTRL_SHUTDOWN_EVENT, FALSE}, {0xFFFFFFFF, FALSE}};
    for (const Row& row : rows) EXPECT_EQ(ConsoleControlHandler(row.controlType), row.result) << row.controlType;
}

TEST(ProcessEntryDeathTest, RefusesAPlatformOutsideTheNtFamily) {
    // ProcessEntry ends its process, so EXPECT_EXIT runs the block in a child process and checks
    // the exit code there. The empty pattern accepts whatever is written to standard error.
    EXPECT_EXIT(
        {
            fake::Reset();
            fake::SetPlatformId(1);
            ProcessEntry(0, nullptr);
        },
        testing::ExitedWithCode(EXIT_FATAL), "");
}

TEST(ProcessEntryDeathTest, ExitsWithWhatTheMainRoutineReturns) {
    // No argument: the help text, the code of an argument that names no
    // target. Folder missing: its own code.
    EXPECT_EXIT(
        {
            fake::Reset();
            ProcessEntry(0, nullptr);
        },
        testing::ExitedWithCode(EXIT_USAGE), "");
    // A second code, from a different path, shows that the exit code follows the result and is not
    // fixed.
    EXPECT_EXIT(
        {
            fake::Reset();
            fake::SetCommandLine(u"NULLMARK Q");
            ProcessEntry(0, nullptr);
        },
        testing::ExitedWithCode(EXIT_FOLDER_NOT_FOUND), "");
}

TEST(ProcessEntryDeathTest, StartupHandlesReplaceTheStandardOnes) {
    EXPECT_EXIT(
        {
            fake::Reset();
            // The parent hands over another handle for output than the one
            // the console reports.
            fake::SetStdErrorKind(fake::StreamKind::File);
            HANDLE file = fake::StdHandle(STD_ERROR_HANDLE);
            STARTUPINFOA info = {};
            info.dwFlags = STARTF_USESTDHANDLES;
            info.hStdOutput = file;
            info.hStdError = fake::StdHandle(STD_ERROR_HANDLE);
            info.hStdInput = fake::StdHandle(STD_INPUT_HANDLE);
            fake::SetStartupInfo(info);
            fake::SetExitHook([file](UINT code) {
                // Searching backwards from position 0 can match only at the start, so this tests
                // for a prefix.
                bool toFile = fake::Written(file).rfind("Nullmark 20160712\r\n", 0) == 0;
                bool notToConsole = fake::Output().empty();
                // The test's own process sees only the child's exit code, so the three checks are
                // folded into one: 42 if all hold, otherwise 1. _Exit ends the child at once,
                // without running exit handlers.
                std::_Exit(code == EXIT_USAGE && toFile && notToConsole ? 42 : 1);
            });
            ProcessEntry(0, nullptr);
        },
        testing::ExitedWithCode(42), "");
}

}  // namespace
