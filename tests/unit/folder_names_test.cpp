// Folder names beyond the ANSI code page: the run works in the folder it was
// started in or in none, and the console shows the code page's bytes as the
// characters they are. The fake's ANSI code page is Windows-1252.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "start/process.h"
#include "driver/exit_codes.h"
#include "driver/wipe.h"
#include "fake.h"
#include "platform/process.h"
#include "program_output.h"
#include "whole_run.h"
#include "text/text.h"

namespace {

using expected::BANNER;
using expected::HELP;
using expected::PRESS_ESCAPE;

class FolderNames : public WholeRun {};

struct FolderCase {
    const char* name;
    std::u16string current;
    int32_t exitCode;
    std::string afterBanner;     // the start of the output after the banner
    std::u16string workFileIn;   // the folder the work file went to, upper case; empty for none
};

class ByFolderName : public FolderNames, public testing::WithParamInterface<FolderCase> {};

TEST_P(ByFolderName, RunsThereOrNowhere) {
    const FolderCase& row = GetParam();
    fake::SetVolume(1, 1, 1000, 100000);
    for (const char16_t* folder : {u"C:\\Data", u"C:\\D\u0101ta", u"C:\\\u00e9t\u00e9", u"C:\\\u00e9t\u00e9 \u65e5\u672c"})
        fake::AddFolder(folder);
    fake::SetCurrentDirectory(row.current);
    EXPECT_EQ(Run(u"."), row.exitCode);
    const std::string& output = fake::Output();
    ASSERT_EQ(output.rfind(BANNER, 0), 0u);
    EXPECT_EQ(output.substr(sizeof BANNER - 1, row.afterBanner.size()), row.afterBanner);
    std::vector<std::u16string> paths;
    for (const fake::FileWrite& write : fake::FileWrites()) paths.push_back(write.path);
    if (row.workFileIn.empty()) {
        EXPECT_TRUE(paths.empty());
        EXPECT_EQ(output, BANNER + row.afterBanner);
    } else {
        // The fill's one file, and the small work file after it.
        EXPECT_EQ(paths, (std::vector<std::u16string>{row.workFileIn + u"\\00000001.NM!",
                                                      row.workFileIn + u"\\00000002.NM!"}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ByFolderName,
    testing::Values(
        FolderCase{"InItsCodePage", u"C:\\\u00e9t\u00e9", EXIT_DONE, PRESS_ESCAPE + std::string("Size of C:\\\xE9t\xE9\\ "),
                   u"C:\\\u00c9T\u00c9"},
        // Best fit would make it C:\Data, a folder that exists.
        FolderCase{"BestFitOfAnother", u"C:\\D\u0101ta", EXIT_FOLDER_NOT_FOUND, "Not found: \"C:\\D?ta\\\"\r\n", u""},
        FolderCase{"BeyondTheCodePage", u"C:\\\u00e9t\u00e9 \u65e5\u672c", EXIT_FOLDER_NOT_FOUND,
                   "Not found: \"C:\\\xE9t\xE9 ??\\\"\r\n", u""},
        FolderCase{"TheOtherOneItself", u"C:\\Data", EXIT_DONE, PRESS_ESCAPE + std::string("Size of C:\\Data\\ "),
                   u"C:\\DATA"}),
    [](const testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

// A letter the code page lacks is its default character, not the letter its
// best fit would give (A: for Ā).
TEST_F(FolderNames, AnArgumentWithoutItsByteIsNoDriveLetter) {
    EXPECT_EQ(Run(u"\u0101"), EXIT_USAGE);
    EXPECT_EQ(fake::Output(), HELP);
}

// The console starts in its OEM code page (437); the run prints in the ANSI
// one (1252) and gives the user's back on every end it controls.
TEST(ConsoleCodePageDeathTest, SetForTheRunAndPutBack) {
    // The code a failed call leaves when the process's storage is damaged.
    constexpr DWORD STORAGE_DAMAGED = 7;
    const struct {
        const char* name;
        bool fatal;
        UINT exitCode;
    } rows[] = {{"a normal end", false, EXIT_FOLDER_NOT_FOUND}, {"a fatal error", true, EXIT_FATAL}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EXIT(
            {
                fake::Reset();
                fake::SetCommandLine(u"NULLMARK Q");
                // The banner's write fails with an error that ends the process.
                if (row.fatal) fake::FailCall("WriteFile", 1, STORAGE_DAMAGED);
                UINT expected = row.exitCode;
                fake::SetExitHook([expected](UINT code) {
                    bool putBack = fake::ConsoleCodePagesSet() == std::vector<UINT>{1252, 437} &&
                                   fake::ConsoleOutputCodePage() == fake::CONSOLE_OEM_CODE_PAGE;
                    std::_Exit(putBack && code == expected ? 42 : 1);
                });
                ProcessEntry(0, nullptr);
            },
            testing::ExitedWithCode(42), "");
    }
}

TEST(ConsoleCodePageDeathTest, NothingToSetWithoutAConsole) {
    EXPECT_EXIT(
        {
            fake::Reset();
            fake::SetHasConsole(false);
            fake::SetExitHook([](UINT code) {
                std::_Exit(code == EXIT_USAGE && fake::CallCount("SetConsoleOutputCP") == 0 ? 42 : 1);
            });
            ProcessEntry(0, nullptr);
        },
        testing::ExitedWithCode(42), "");
}

}  // namespace
