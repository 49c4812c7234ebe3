// Whole runs on the fake that end otherwise than with every work file
// written and deleted: a delete the system refuses, a volume it cannot
// measure, free space that dips and comes back, a stop request. Each must end
// with the truth in its last lines and its exit code.
#include "program_output.h"
#include "whole_run.h"

namespace {

using expected::ABORTED;
using expected::BANNER;
using expected::HELP;
using expected::PRESS_ESCAPE;
using expected::STOPPED;

constexpr char SIZE_LINE[] = "Size of C:\\ 100,000 bytes\r\n";

class Endings : public WholeRun {
protected:
    static int32_t RunC() { return Run(u"C"); }
};

// --- Deletes the system refuses ------------------------------------------------

TEST_F(Endings, EveryWorkFileLeftIsNamedInRisingOrderAndExitIs4) {
    SmallVolume(4096);  // two files: 4,080 bytes and 16
    fake::FailFrom("SetFileInformationByHandle", 1, ERROR_ACCESS_DENIED);
    EXPECT_EQ(RunC(), EXIT_DELETE_FAILED);
    // The small work file after the fill, refused and not deleted either,
    // is left to the restore and named with the others.
    EXPECT_EQ(fake::Output(), RunStart("100,000", "4,096") +
                                  "Writing C:\\00000001.NM! .......... Free space 16 bytes\r\n"
                                  "Writing C:\\00000002.NM! .......... Free space 0 bytes\r\n"
                                  "Restoring free space ...\r\n"
                                  " Free space 0 bytes\r\n"
                                  "Error: Could not delete \"C:\\00000001.NM!\".\r\n"
                                  "Error: Could not delete \"C:\\00000002.NM!\".\r\n"
                                  "Error: Could not delete \"C:\\00000003.NM!\".\r\n");
}

TEST_F(Endings, AFileLeftOutweighsAFillThatStoredNothing) {
    // Free space reported that no file can have: the one work file is made
    // and takes no byte, and then cannot be deleted either.
    fake::SetVolume(1, 1, 0, 100000);
    fake::SetPhantomFreeClusters(5000);
    fake::FailFrom("SetFileInformationByHandle", 1, ERROR_SHARING_VIOLATION);
    EXPECT_EQ(RunC(), EXIT_DELETE_FAILED);
    EXPECT_EQ(fake::Output(), RunStart("100,000", "5,000") +
                                  "Writing C:\\00000001.NM! .......... Free space 5,000 bytes\r\n"
                                  "Restoring free space .\r\n"
                                  " Free space 5,000 bytes\r\n"
                                  "Error: Could not write work files in \"C:\\\".\r\n"
                                  "Error: Could not delete \"C:\\00000001.NM!\".\r\n");
}

// --- What the system's deletes left in the folder ----------------------------------

struct LeftCase {
    const char* name;
    std::vector<const char16_t*> left;  // path below C:\, former name, 'a' for another's, per entry
    int32_t exitCode;
    std::string lines;  // after the free space at the end
};

class LeftBehindEntries : public Endings, public testing::WithParamInterface<LeftCase> {};

// What the POSIX layer could not undo is named last, after every other line,
// and a run that leaves any of it never ends with exit code 0.
TEST_P(LeftBehindEntries, AreNamedLastAndNeverEndWith0) {
    const LeftCase& row = GetParam();
    for (size_t i = 0; i + 2 < row.left.size(); i += 3)
        fake::LeaveBehind(row.left[i], row.left[i + 1], row.left[i + 2][0] == u'a');
    SmallVolume(4096);
    EXPECT_EQ(RunC(), row.exitCode);
    EXPECT_EQ(fake::Output(), RunStart("100,000", "4,096") +
                                  "Writing C:\\00000001.NM! .......... Free space 16 bytes\r\n"
                                  "Writing C:\\00000002.NM! .......... Free space 0 bytes\r\n"
                                  "Restoring free space ..\r\n"
                                  " Free space 4,096 bytes\r\n" +
                                  row.lines);
}

INSTANTIATE_TEST_SUITE_P(
    , LeftBehindEntries,
    testing::Values(
        LeftCase{"TheOwnFolder", {u"nullmark-0123ABCD.NM!", u"", u"o"}, 4,
                 "Error: Could not remove \"C:\\nullmark-0123ABCD.NM!\".\r\n"},
        LeftCase{"TheRunsOwnFileInIt", {u"nullmark-0123ABCD.NM!\\1", u"00000002.NM!", u"o"}, 4,
                 "Error: Could not delete \"C:\\nullmark-0123ABCD.NM!\\1\".\r\n"},
        LeftCase{"AnothersFileInIt", {u"nullmark-0123ABCD.NM!\\1", u"00000002.NM!", u"a"}, 2,
                 "Error: \"C:\\00000002.NM!\" was replaced by another program, and its file could not go back "
                 "from \"C:\\nullmark-0123ABCD.NM!\\1\".\r\n"},
        LeftCase{"AnothersAndTheFolder",
                 {u"nullmark-0123ABCD.NM!\\2", u"00000001.NM!", u"a", u"nullmark-4567CDEF.NM!", u"", u"o"}, 4,
                 "Error: \"C:\\00000001.NM!\" was replaced by another program, and its file could not go back "
                 "from \"C:\\nullmark-0123ABCD.NM!\\2\".\r\n"
                 "Error: Could not remove \"C:\\nullmark-4567CDEF.NM!\".\r\n"}),
    [](const testing::TestParamInfo<LeftCase>& info) { return std::string(info.param.name); });

// --- Volume queries that fail ------------------------------------------------------

struct QueryCase {
    const char* name;
    int failingCall;  // of the volume query, 1-based; 0: every call
    int32_t exitCode;
    std::string output;  // after the banner
};

class QueryFailures : public Endings, public testing::WithParamInterface<QueryCase> {};

// 4,096 free bytes make two work files; the volume is asked for its size,
// its free space, the free space after each file (twice after the first,
// which leaves room: while it is open, and once it is closed) and once more
// at the end.
TEST_P(QueryFailures, AreSaidAndNeverTakenForAFullVolume) {
    const QueryCase& row = GetParam();
    SmallVolume(4096);
    if (row.failingCall == 0) fake::FailFrom("GetDiskFreeSpaceExW", 1, ERROR_NOT_READY);
    else fake::FailCall("GetDiskFreeSpaceExW", row.failingCall, ERROR_NOT_READY);
    EXPECT_EQ(RunC(), row.exitCode);
    EXPECT_EQ(fake::Output(), BANNER + row.output);
    EXPECT_TRUE(fake::FilesIn(u"C:\\").empty());
}

const std::string SIZE_UNREAD = "Error: Could not read the size of \"C:\\\".\r\n";
const std::string FREE_UNREAD = "Error: Could not read the free space of \"C:\\\".\r\n";
const std::string BEFORE_FIRST_FILE = std::string(PRESS_ESCAPE) + SIZE_LINE + " Free space 4,096 bytes\r\n";
const std::string FIRST_FILE = "Writing C:\\00000001.NM! .......... Free space 16 bytes\r\n";

INSTANTIATE_TEST_SUITE_P(
    Table, QueryFailures,
    testing::Values(
        QueryCase{"Size", 1, EXIT_NOT_WIPED, SIZE_UNREAD},
        QueryCase{"FirstFree", 2, EXIT_NOT_WIPED, FREE_UNREAD},
        QueryCase{"Every", 0, EXIT_NOT_WIPED, SIZE_UNREAD + FREE_UNREAD},
        // The fill stops where it no longer knows the free space; its
        // files are deleted all the same.
        QueryCase{"AfterTheFirstFile", 3, EXIT_NOT_WIPED,
                  BEFORE_FIRST_FILE + "Writing C:\\00000001.NM! ..........\r\n"
                                      "Restoring free space .\r\n"
                                      " Free space 4,096 bytes\r\n" + FREE_UNREAD},
        QueryCase{"AtTheEnd", 6, EXIT_NOT_WIPED,
                  BEFORE_FIRST_FILE + FIRST_FILE +
                      "Writing C:\\00000002.NM! .......... Free space 0 bytes\r\n"
                      "Restoring free space ..\r\n" + FREE_UNREAD}),
    [](const testing::TestParamInfo<QueryCase>& row) { return std::string(row.param.name); });

TEST_F(Endings, AnUnmeasuredVolumeIsLeftAlone) {
    SmallVolume(4096);
    fake::FailCall("GetDiskFreeSpaceExW", 2, ERROR_NOT_READY);
    RunC();
    EXPECT_TRUE(fake::FileWrites().empty());
    EXPECT_TRUE(fake::Sleeps().empty());  // no restore, since nothing was made
    EXPECT_EQ(fake::Titles(), std::vector<std::u16string>{u"Nullmark "});
}

TEST_F(Endings, EveryQueryIsOfTheTargetFolderItself) {
    SmallVolume(4096);
    fake::AddFolder(u"C:\\Work");
    fake::SetCurrentDirectory(u"C:\\Work");
    EXPECT_EQ(Run(u"."), EXIT_DONE);
    // Size, first free space, after each of the two files (twice after the
    // first, open and closed), at the end.
    EXPECT_EQ(fake::VolumeQueries(), std::vector<std::u16string>(6, u"C:\\Work\\"));
}

// --- Free space that dips and comes back -------------------------------------------

TEST_F(Endings, WorkFilesGrowAgainAfterADip) {
    SmallVolume(10000);
    int writes = 0;
    fake::SetFileWriteHook([&writes](const fake::FileWrite&) {
        ++writes;
        // Another program's file takes all but 1,000 bytes for a moment,
        // then gives back more than there was.
        if (writes == 40) fake::SetVolume(1, 1, 1000, 100000);
        if (writes == 41) fake::SetVolume(1, 1, 50000, 100000);
    });
    EXPECT_EQ(RunC(), EXIT_DONE);
    std::vector<uint32_t> sizes(40, 250);
    sizes.push_back(1000);
    sizes.insert(sizes.end(), 40, 1250);
    EXPECT_EQ(WriteSizes(), WithRecordProbe(sizes));
    EXPECT_NE(fake::Output().find("Writing C:\\00000001.NM! .......... Free space 1,000 bytes\r\n"
                                  "Writing C:\\00000002.NM! .......... Free space 50,000 bytes\r\n"
                                  "Writing C:\\00000003.NM! .......... Free space 0 bytes\r\n"
                                  "Restoring free space ...\r\n"),
              std::string::npos);
}

// --- Stop requests -----------------------------------------------------------------

TEST_F(Endings, AStopRequestEndsTheFillAfterTheWriteInProgress) {
    SmallVolume(10000);
    fake::SetFileWriteHook([](const fake::FileWrite&) {
        if (fake::FileWrites().size() == 5) fake::RequestStop();
    });
    EXPECT_EQ(RunC(), EXIT_STOPPED);
    EXPECT_EQ(WriteSizes(), std::vector<uint32_t>(5, 250));
    EXPECT_EQ(fake::Output(), RunStart("100,000", "10,000") +
                                  "Writing C:\\00000001.NM! ..\r\n" +
                                  STOPPED + "Restoring free space .\r\n Free space 10,000 bytes\r\n");
    EXPECT_TRUE(fake::FilesIn(u"C:\\").empty());
}

TEST_F(Endings, AStopRequestIsNamedEvenWithEscapeWaiting) {
    SmallVolume(10000);
    fake::PushKey(27, 1);
    fake::RequestStop();  // before the fill: it stops after the first write
    EXPECT_EQ(RunC(), EXIT_STOPPED);
    EXPECT_EQ(WriteSizes(), std::vector<uint32_t>{250});
    EXPECT_NE(fake::Output().find("Writing C:\\00000001.NM! .\r\n" + std::string(STOPPED)), std::string::npos);
}

TEST_F(Endings, AStopRequestDuringTheRestoreLetsItFinish) {
    SmallVolume(4096);
    fake::SetAfterCallHook([](const char* function) {
        if (std::string(function) == "SetFileInformationByHandle") fake::RequestStop();
    });
    EXPECT_EQ(RunC(), EXIT_DONE);
    EXPECT_NE(fake::Output().find("Restoring free space ..\r\n Free space 4,096 bytes\r\n"), std::string::npos);
    EXPECT_TRUE(fake::FilesIn(u"C:\\").empty());
}

// --- What a script reads from the exit code -------------------------------------

// How the user or the system stops the run, at the fifth write of the fill.
enum class StopBy { Nothing, EscapeKey, CtrlCKey, CtrlCEvent, CtrlBreakEvent, CloseEvent, System };

struct ScriptCase {
    const char* name;
    const char16_t* commandLine;
    StopBy stop;
    std::string output;  // all of it, banner included
    int32_t exitCode;
};

void StopAtFifthWrite(StopBy stop) {
    if (stop == StopBy::EscapeKey) fake::PushKey(27, 1);
    if (stop == StopBy::CtrlCKey) fake::PushKey(3, 0x2E, LEFT_CTRL_PRESSED);
    if (stop == StopBy::CtrlCEvent) ConsoleControlHandler(CTRL_C_EVENT);
    if (stop == StopBy::CtrlBreakEvent) ConsoleControlHandler(CTRL_BREAK_EVENT);
    if (stop == StopBy::CloseEvent) ConsoleControlHandler(CTRL_CLOSE_EVENT);
    if (stop == StopBy::System) fake::RequestStop();
}

class ScriptsReadTheTruth : public Endings, public testing::WithParamInterface<ScriptCase> {};

TEST_P(ScriptsReadTheTruth, FromTheLinesAndTheExitCode) {
    const ScriptCase& row = GetParam();
    SmallVolume(10000);
    fake::SetFileWriteHook([&row](const fake::FileWrite&) {
        if (fake::FileWrites().size() == 5) StopAtFifthWrite(row.stop);
    });
    UseCommandLine(row.commandLine);
    EXPECT_EQ(WipeMain(), row.exitCode);
    EXPECT_EQ(fake::Output(), row.output);
    EXPECT_TRUE(fake::FilesIn(u"C:\\").empty());
}

const std::string FILL_START = RunStart("100,000", "10,000");
const std::string WHOLE_FILL = FILL_START +
                               "Writing C:\\00000001.NM! .......... Free space 0 bytes\r\n"
                               "Restoring free space .\r\n Free space 10,000 bytes\r\n";
const std::string STOPPED_FILL =
    FILL_START + "Writing C:\\00000001.NM! ..\r\n" + STOPPED + "Restoring free space .\r\n Free space 10,000 bytes\r\n";

INSTANTIATE_TEST_SUITE_P(
    Table, ScriptsReadTheTruth,
    testing::Values(
        // No usable argument: the help text, and a code that is not success.
        ScriptCase{"NoArgument", u"NULLMARK", StopBy::Nothing, HELP, EXIT_USAGE},
        ScriptCase{"EmptyArgument", u"NULLMARK \"\"", StopBy::Nothing, HELP, EXIT_USAGE},
        ScriptCase{"AnOptionBeforeThePath", u"NULLMARK -q /mnt/x", StopBy::Nothing, HELP, EXIT_USAGE},
        ScriptCase{"ATabBeforeTheLetter", u"NULLMARK \tC", StopBy::Nothing, HELP, EXIT_USAGE},
        ScriptCase{"HelpAsOneWord", u"NULLMARK -help", StopBy::Nothing, HELP, EXIT_USAGE},
        // Help asked for: the same text, and success.
        ScriptCase{"SlashQuestionMark", u"NULLMARK /?", StopBy::Nothing, HELP, EXIT_DONE},
        ScriptCase{"DashQuestionMark", u"NULLMARK -?", StopBy::Nothing, HELP, EXIT_DONE},
        ScriptCase{"DashH", u"NULLMARK -h", StopBy::Nothing, HELP, EXIT_DONE},
        ScriptCase{"DashCapitalH", u"NULLMARK -H", StopBy::Nothing, HELP, EXIT_DONE},
        ScriptCase{"DoubleDashHelp", u"NULLMARK --help", StopBy::Nothing, HELP, EXIT_DONE},
        ScriptCase{"QuotedHelpAndMore", u"NULLMARK \"--Help\" C", StopBy::Nothing, HELP, EXIT_DONE},
        // A whole wipe, and the stops: every one gives the space back and
        // none ends as a whole wipe does.
        ScriptCase{"WholeWipe", u"NULLMARK C", StopBy::Nothing, WHOLE_FILL, EXIT_DONE},
        ScriptCase{"Escape", u"NULLMARK C", StopBy::EscapeKey,
                   FILL_START + "Writing C:\\00000001.NM! ..\r\n" + ABORTED +
                       "Restoring free space .\r\n Free space 10,000 bytes\r\n",
                   EXIT_STOPPED},
        ScriptCase{"CtrlCAsAKey", u"NULLMARK C", StopBy::CtrlCKey, STOPPED_FILL, EXIT_STOPPED},
        ScriptCase{"CtrlCAsAnEvent", u"NULLMARK C", StopBy::CtrlCEvent, STOPPED_FILL, EXIT_STOPPED},
        ScriptCase{"CtrlBreak", u"NULLMARK C", StopBy::CtrlBreakEvent, STOPPED_FILL, EXIT_STOPPED},
        ScriptCase{"StopRequestOfTheSystem", u"NULLMARK C", StopBy::System, STOPPED_FILL, EXIT_STOPPED},
        // The system ends the process after this event; the program asks for
        // nothing.
        ScriptCase{"CloseEventIsNoStop", u"NULLMARK C", StopBy::CloseEvent, WHOLE_FILL, EXIT_DONE}),
    [](const testing::TestParamInfo<ScriptCase>& row) { return std::string(row.param.name); });

}  // namespace
