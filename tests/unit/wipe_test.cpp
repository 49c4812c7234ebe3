// Whole runs of the main routine on the fake: the exact bytes of standard
// output, the titles, the writes to the work files and what is left on the
// volume afterwards.
#include "program_output.h"
#include "whole_run.h"

namespace {

using expected::ABORTED;
using expected::BANNER;
using expected::FULL_SLICE;
using expected::HELP;
using expected::PRESS_ESCAPE;

// Runs the main routine from its command line to its exit code on a simulated volume, and compares
// output, titles and writes with figures worked out beforehand. A test first shapes the fake: the
// volume, waiting keys, failing calls, and hooks that act in the middle of a run. Run then goes
// through to the end in one call, so whatever has to happen meanwhile must be set before it, and
// the fake is read afterwards. A run measures the volume, fills it file by file with a fresh free
// figure after each, and then deletes its files.
class WipeTest : public WholeRun {
public:
    // Public, since the table of fill cases calls it from outside the class. The first list is
    // taken by value, so the caller's own stays as it was.
    static std::vector<uint32_t> Join(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

protected:
    static std::vector<uint32_t> Repeat(uint32_t size, size_t count) { return std::vector<uint32_t>(count, size); }

    // Looks only at the root, so a run in another folder has to check that folder itself.
    static void ExpectVolumeClean() {
        EXPECT_TRUE(fake::FilesIn(u"C:\\").empty());
    }
};

// --- Whole runs by the free space the volume reports ---------------------------

TEST_F(WipeTest, NoFreeSpaceCreatesNothing) {
    SmallVolume(0);
    EXPECT_EQ(Run(u"C"), EXIT_DONE);
    EXPECT_EQ(fake::Output(), RunStart("100,000", "0") +
                                  "Restoring free space \r\n"
                                  " Free space 0 bytes\r\n");
    // With nothing free there is no fill, yet the record probe is still tried, so its 640 bytes
    // are the one size listed.
    EXPECT_EQ(WriteSizes(), WithRecordProbe({}));
    ExpectVolumeClean();
    EXPECT_EQ(fake::Titles(), (std::vector<std::u16string>{u"Nullmark ", u"Nullmark ", u"Nullmark "}));
    EXPECT_TRUE(fake::Sleeps().empty());  // the commit succeeded: no pause
}

// Below 4,096 free bytes a file is written in one piece, and that one write earns all ten dots.
TEST_F(WipeTest, ThousandBytesAreOneSmallFileInOneWrite) {
    SmallVolume(1000);
    EXPECT_EQ(Run(u"C"), EXIT_DONE);
    // Each entry is one write to standard output, so the pieces count as well as the text: a line
    // end goes out on its own, and the ten dots go out together.
    std::vector<std::string> expectedWrites = {
        "Nullmark 20160712", "\r\n", "Press Escape key to cleanly abort.", "\r\n",
        "Size of C:\\ 100,000 bytes", "\r\n", " Free space 1,000 bytes", "\r\n",
        "Writing C:\\00000001.NM! ", "..........", " Free space 0 bytes", "\r\n",
        "Restoring free space ", ".", "\r\n", " Free space 1,000 bytes", "\r\n",
    };
    EXPECT_EQ(fake::OutputWrites(), expectedWrites);
    EXPECT_EQ(WriteSizes(), WithRecordProbe({1000}));
    // The title is plain before the fill, shows the share left after the write, is plain again
    // when the restore starts, shows the number of the file being deleted, and ends plain.
    EXPECT_EQ(fake::Titles(), (std::vector<std::u16string>{u"Nullmark ", u"Nullmark 0.0%", u"Nullmark ",
                                                           u"Nullmark 1", u"Nullmark "}));
    ExpectVolumeClean();
    EXPECT_EQ(fake::FreeClusters(), 1000u);
}

// One starting figure and what the run makes of it. freeText is freeBytes in the printed form, and
// freeAfterFile has one entry for each work file.
struct FillCase {
    uint64_t freeBytes;
    std::string freeText;
    // The sizes of the fill alone; the test adds the record probe.
    std::vector<uint32_t> writes;
    std::vector<std::string> freeAfterFile;  // the figure that ends each progress line
};

class FillSizes : public WipeTest, public testing::WithParamInterface<FillCase> {};

TEST_P(FillSizes, WritesAndProgressLines) {
    const FillCase& row = GetParam();
    SmallVolume(row.freeBytes);
    EXPECT_EQ(Run(u"C"), EXIT_DONE);
    EXPECT_EQ(WriteSizes(), WithRecordProbe(row.writes));
    std::string progress;
    std::string dots;
    for (size_t i = 0; i < row.freeAfterFile.size(); ++i) {
        // Seven fixed zeros and one digit make the name, which is right for up to nine files a
        // case.
        progress += "Writing C:\\0000000" + std::to_string(i + 1) + ".NM! .......... Free space " +
                    row.freeAfterFile[i] + " bytes\r\n";
        dots += ".";
    }
    // Used both before the fill and after the restore, so the test also demands that the restore
    // gives back exactly what was free at the start.
    std::string first = " Free space " + row.freeText + " bytes\r\n";
    EXPECT_EQ(fake::Output(), std::string(BANNER) + PRESS_ESCAPE + "Size of C:\\ 100,000 bytes\r\n" + first +
                                  progress + "Restoring free space " + dots + "\r\n" + first);
    ExpectVolumeClean();
}

// The cases sit around the limit of 4,096 bytes. From there on a file is 40 equal writes of a
// fortieth, rounded down: 4,097 / 40 gives 102, 40 times 102 is 4,080, and the 17 bytes left are
// below the limit and go out as one write. 10,000 divides evenly into slices of 250, so no second
// file follows.
INSTANTIATE_TEST_SUITE_P(
    ByFreeSpace, FillSizes,
    testing::Values(
        // At 4,096 the file is large: 40 writes of 102, and the 16 left over
        // go into a second, small file.
        FillCase{4096, "4,096", {WipeTest::Join(std::vector<uint32_t>(40, 102), {16})}, {"16", "0"}},
        FillCase{4097, "4,097", {WipeTest::Join(std::vector<uint32_t>(40, 102), {17})}, {"17", "0"}},
        FillCase{4095, "4,095", {4095}, {"0"}},
        FillCase{10000, "10,000", {std::vector<uint32_t>(40, 250)}, {"0"}}),
    [](const testing::TestParamInfo<FillCase>& row) { return "Free" + std::to_string(row.param.freeBytes); });

TEST_F(WipeTest, FiveGigabytesAreTwoFullFilesAndTheRest) {
    fake::SetVolume(1, 1000, 5000000, 10000000);  // 1000-byte clusters
    EXPECT_EQ(Run(u"C"), EXIT_DONE);
    // A full file is 2,147,483,640 bytes in 2,147,484 clusters.
    EXPECT_EQ(WriteSizes(), WithRecordProbe(Join(Repeat(FULL_SLICE, 80), Repeat(17625800, 40))));
    const std::string& out = fake::Output();
    EXPECT_NE(out.find("Size of C:\\ 10,000,000,000 bytes\r\n Free space 5,000,000,000 bytes\r\n"), std::string::npos);
    // Whole clusters are charged for each file: 5,000,000,000 less 2,147,484,000 is 2,852,516,000,
    // and the same again leaves 705,032,000, a fortieth of which is the 17,625,800 of the last 40
    // writes.
    EXPECT_NE(out.find("Writing C:\\00000001.NM! .......... Free space 2,852,516,000 bytes\r\n"
                       "Writing C:\\00000002.NM! .......... Free space 705,032,000 bytes\r\n"
                       "Writing C:\\00000003.NM! .......... Free space 0 bytes\r\n"
                       "Restoring free space ...\r\n"
                       " Free space 5,000,000,000 bytes\r\n"),
              std::string::npos);
    // Entry 0 is the title set before the fill, so entry n belongs to write n. One slice of
    // 53,687,091 bytes leaves 98.93 %; after 80 writes 705,032,000 of 5,000,000,000 are left,
    // which is 14.1 %.
    EXPECT_EQ(fake::Titles()[1], u"Nullmark 98.9%");
    EXPECT_EQ(fake::Titles()[80], u"Nullmark 14.1%");
    EXPECT_EQ(fake::Titles()[120], u"Nullmark 0.0%");
    ExpectVolumeClean();
    // Stops at the 120 writes of the fill, since the entry after them is the record probe, which
    // the volume refuses.
    for (size_t i = 0; i < 120; ++i) EXPECT_EQ(fake::FileWrites()[i].written, fake::FileWrites()[i].size);
}

TEST_F(WipeTest, TitleStaysAtAHundredAfterTheFirstWritesOfALargeVolume) {
    fake::SetVolume(8, 512, 122096646, 244193292);  // 500,107,862,016 bytes free
    // Two ordinary keys put off the stop: one key is taken after a write, so Escape is seen after
    // the third.
    fake::PushKey(u'x', 0x2D);
    fake::PushKey(u'y', 0x15);
    fake::PushKey(27, 1);
    EXPECT_EQ(Run(u"C"), EXIT_STOPPED);
    ASSERT_EQ(fake::FileWrites().size(), 3u);
    // Three writes of a full slice leave 99.9678 %.
    EXPECT_EQ(fake::Titles()[3], u"Nullmark 100.0%");
    EXPECT_NE(fake::Output().find(" Free space 500,107,862,016 bytes\r\n"), std::string::npos);
}

TEST_F(WipeTest, TitleCountsTheShareLeftDown) {
    SmallVolume(10000);
    Run(u"C");
    const std::vector<std::u16string>& titles = fake::Titles();
    // An assertion, as the indexes below would run past the end of a shorter list. The sum is the
    // title before the fill, one for each of the 40 writes, the plain one as the restore starts,
    // one for file 1 and the plain one at the end.
    ASSERT_EQ(titles.size(), 1u + 40u + 1u + 1u + 1u);
    // Each write takes 250 of the 10,000 bytes, or 2.5 points: 9,750 are left after the first and
    // 5,000 after the twentieth.
    EXPECT_EQ(titles[1], u"Nullmark 97.5%");
    EXPECT_EQ(titles[20], u"Nullmark 50.0%");
    EXPECT_EQ(titles[40], u"Nullmark 0.0%");
}

// A share on a rounding midpoint: 199,700,000 of 200,000,000 bytes is
// 99.8 % in the extended format the Windows build computes in, 99.9 % in a
// 64-bit double. Another program frees 204,820,512 bytes as work file 1
// ends; work file 2's first slice of 5,120,512 bytes leaves 199,700,000.
TEST_F(WipeTest, TheTitleAtARoundingMidpointIsTheExtendedFormats) {
    fake::SetVolume(1, 1, 404820512, 1000000000);
    // This file takes its bytes out of the 404,820,512 set above, so the run starts with
    // 200,000,000 free, and that is the base of the percentage.
    fake::AddFile(u"C:\\other", 204820512);
    int writes = 0;
    fake::SetFileWriteHook([&writes](const fake::FileWrite&) {
        // Write 40 is the last of work file 1, so the space is back in time for the free figure on
        // that file's line, and work file 2 is sized from it.
        if (++writes == 40) fake::RemoveEntry(u"C:\\other");
    });
    EXPECT_EQ(Run(u"C"), EXIT_DONE);
    EXPECT_NE(fake::Output().find("Writing C:\\00000001.NM! .......... Free space 204,820,512 bytes\r\n"),
              std::string::npos);
    ASSERT_GT(fake::Titles().size(), 41u);
    // Write 41 is the first of work file 2. Its share is exactly 99.85 %, where the number format
    // decides between 99.8 and 99.9.
    EXPECT_EQ(fake::Titles()[41], u"Nullmark 99.8%");
}

TEST_F(WipeTest, SpaceFreedMeanwhileMakesTheNextFileLarger) {
    SmallVolume(10000);
    int writes = 0;
    fake::SetFileWriteHook([&writes](const fake::FileWrite&) {
        // The 40 slices of 250 have used up everything by now, so the 20,000 added are all that is
        // free, and the next file's slice is 20,000 / 40 = 500.
        if (++writes == 40) fake::SetVolume(1, 1, fake::FreeClusters() + 20000, 100000);
    });
    EXPECT_EQ(Run(u"C"), EXIT_DONE);
    EXPECT_EQ(WriteSizes(), WithRecordProbe(Join(Repeat(250, 40), Repeat(500, 40))));
    EXPECT_NE(fake::Output().find(".......... Free space 20,000 bytes\r\n"), std::string::npos);
}

// --- Escape -------------------------------------------------------------------------

TEST_F(WipeTest, EscapeWaitingBeforeTheFirstWriteAbortsAfterIt) {
    SmallVolume(10000);
    // The key waits before the run starts but is looked at only after a write, so one slice is on
    // the volume by then.
    fake::PushKey(27, 1);
    EXPECT_EQ(Run(u"C"), EXIT_STOPPED);
    // No record probe is added here: it belongs to a fill that ends with the volume full.
    EXPECT_EQ(WriteSizes(), std::vector<uint32_t>{250});
    EXPECT_EQ(fake::Output(), RunStart("100,000", "10,000") +
                                  "Writing C:\\00000001.NM! .\r\n" +
                                  ABORTED + "Restoring free space .\r\n Free space 10,000 bytes\r\n");
    ExpectVolumeClean();
    EXPECT_EQ(fake::PendingInput(), 1u);  // the release stays for nobody
}

TEST_F(WipeTest, KeysBeforeEscapeAreTakenOnePerWrite) {
    SmallVolume(10000);
    fake::PushKey(u'a', 0x1E);
    fake::PushKey(u'b', 0x30);
    fake::PushKey(27, 1);
    EXPECT_EQ(Run(u"C"), EXIT_STOPPED);
    EXPECT_EQ(WriteSizes(), Repeat(250, 3));
    // Three writes show a single dot, as one dot stands for four of a large file's 40 writes.
    EXPECT_NE(fake::Output().find("Writing C:\\00000001.NM! .\r\nUser pressed"), std::string::npos);
}

TEST_F(WipeTest, EscapeInTheThirdFileDeletesAllThree) {
    fake::SetVolume(1, 1000, 5000000, 10000000);
    int writes = 0;
    fake::SetFileWriteHook([&writes](const fake::FileWrite&) {
        if (++writes == 85) fake::PushKey(27, 1);  // the fifth write of file 3, in its second pass
    });
    EXPECT_EQ(Run(u"C"), EXIT_STOPPED);
    // Escape is found after the very write whose hook pressed it, so there is no write 86.
    EXPECT_EQ(WriteSizes().size(), 85u);
    EXPECT_NE(fake::Output().find("Writing C:\\00000002.NM! .......... Free space 705,032,000 bytes\r\n"
                                  "Writing C:\\00000003.NM! ..\r\n" +
                                  std::string(ABORTED) + "Restoring free space ...\r\n"
                                  " Free space 5,000,000,000 bytes\r\n"),
              std::string::npos);
    ExpectVolumeClean();
    // Deleted from the highest number down.
    std::vector<std::u16string> titles(fake::Titles().end() - 4, fake::Titles().end());
    EXPECT_EQ(titles, (std::vector<std::u16string>{u"Nullmark 3", u"Nullmark 2", u"Nullmark 1", u"Nullmark "}));
}

// --- The restore phase and files it cannot delete ------------------------------------

TEST_F(WipeTest, AWorkFileRemovedMeanwhileGetsNoDot) {
    // 4,096 bytes make two work files, of 4,080 and 16 bytes, so there is one to lose and one to
    // delete.
    SmallVolume(4096);
    // Removed by someone else once the restore has begun (right after it
    // deleted file 2).
    fake::SetAfterCallHook([](const char* function) {
        if (std::string(function) == "SetFileInformationByHandle") fake::RemoveEntry(u"C:\\00000001.NM!");
    });
    // A file that is already gone is no failed delete: the exit code stays the normal one, and the
    // missing dot is the only sign in the output.
    EXPECT_EQ(Run(u"C"), EXIT_DONE);
    EXPECT_NE(fake::Output().find("Restoring free space .\r\n"), std::string::npos);
    ExpectVolumeClean();
}

TEST_F(WipeTest, AFailedDeleteKeepsItsDotAndTheFileAndIsSaid) {
    SmallVolume(4096);
    fake::FailCall("SetFileInformationByHandle", 2, ERROR_ACCESS_DENIED);  // file 2, the restore's first after the refused small file's
    EXPECT_EQ(Run(u"C"), EXIT_DELETE_FAILED);
    // Both files get a dot, since it marks a file that was found and not one that was deleted.
    // Only the 4,080 bytes of file 1 come back; the 16 of file 2 stay taken.
    EXPECT_NE(fake::Output().find("Restoring free space ..\r\n"
                                  " Free space 4,080 bytes\r\n"
                                  "Error: Could not delete \"C:\\00000002.NM!\".\r\n"),
              std::string::npos);
    EXPECT_TRUE(fake::Exists(u"C:\\00000002.NM!"));
    // The failure on file 2 does not keep the restore from going on to file 1.
    EXPECT_FALSE(fake::Exists(u"C:\\00000001.NM!"));
}

TEST_F(WipeTest, AHiddenWorkFileIsFoundButLeftAndSaid) {
    SmallVolume(4096);
    fake::SetFileWriteHook([](const fake::FileWrite& write) {
        // Only file 2 is written with 16 bytes, so file 1 becomes hidden after it is full and
        // before the restore begins.
        if (write.size == 16) fake::SetAttributes(u"C:\\00000001.NM!", FILE_ATTRIBUTE_HIDDEN);
    });
    EXPECT_EQ(Run(u"C"), EXIT_DELETE_FAILED);
    // File 2 gives back its 16 bytes, while the 4,080 of the hidden file stay taken.
    EXPECT_NE(fake::Output().find("Restoring free space ..\r\n"
                                  " Free space 16 bytes\r\n"
                                  "Error: Could not delete \"C:\\00000001.NM!\".\r\n"),
              std::string::npos);
    EXPECT_TRUE(fake::Exists(u"C:\\00000001.NM!"));
    EXPECT_FALSE(fake::Exists(u"C:\\00000002.NM!"));
}

// --- A volume that refuses data ------------------------------------------------------

TEST_F(WipeTest, AFolderThatRefusesEveryOpenEndsAtOnceWithExitCode3) {
    SmallVolume(50000);
    int opensBefore = fake::CallCount("CreateFileW");  // the console's
    fake::FailFrom("CreateFileW", 2, ERROR_ACCESS_DENIED);  // the first holds the folder
    EXPECT_EQ(Run(u"C"), EXIT_NOT_WIPED);
    // No line for the work file that could not be made.
    EXPECT_EQ(fake::Output(), RunStart("100,000", "50,000") +
                                  "Restoring free space \r\n"
                                  " Free space 50,000 bytes\r\n"
                                  "Error: Could not write work files in \"C:\\\".\r\n");
    // One open for the folder and one for work file 1: after the refusal neither another work file
    // nor the record probe is tried.
    EXPECT_EQ(fake::CallCount("CreateFileW") - opensBefore, 2);
}

TEST_F(WipeTest, FreeSpaceTheVolumeReportsButWillNotGiveEndsTheFill) {
    // 180,224 bytes that XFS goes on reporting after every file.
    fake::SetVolume(1, 4096, 1000, 100000);
    // 44 clusters of 4,096 bytes are the 180,224 that never go away, on top of 1,000 real ones:
    // 4,096,000 + 180,224 = 4,276,224 reported at the start.
    fake::SetPhantomFreeClusters(44);
    EXPECT_EQ(Run(u"C"), EXIT_DONE);
    // File 1 uses up the real clusters and file 2 goes after the rest. The figure is the same
    // after file 2 as before it, and no file 3 follows; a fill that waited for 0 would never end
    // here.
    EXPECT_EQ(fake::Output(), RunStart("409,600,000", "4,276,224") +
                                  "Writing C:\\00000001.NM! .......... Free space 180,224 bytes\r\n"
                                  "Writing C:\\00000002.NM! .......... Free space 180,224 bytes\r\n"
                                  "Restoring free space ..\r\n"
                                  " Free space 4,276,224 bytes\r\n");
    ExpectVolumeClean();
}

TEST_F(WipeTest, AVolumeThatTakesSomeFilesAndThenRefusesEndsTheFill) {
    fake::SetVolume(1, 1000, 5000000, 10000000);
    int writes = 0;
    fake::SetFileWriteHook([&writes](const fake::FileWrite&) {
        // Set from inside the run, so that the count starts after the opens for the folder and for
        // files 1 and 2, and the next open is the one refused.
        if (++writes == 80) fake::FailCall("CreateFileW", 1, ERROR_ACCESS_DENIED);  // work file 3
    });
    // Two files took data, but 705 MB stayed unwiped: the run says so.
    EXPECT_EQ(Run(u"C"), EXIT_NOT_WIPED);
    // 80 and not 81: the volume is not full, so no record probe is written either.
    EXPECT_EQ(WriteSizes().size(), 80u);
    // File 3 was never created: no line and no dot for it.
    EXPECT_EQ(fake::Output().find("Writing C:\\00000003.NM!"), std::string::npos);
    EXPECT_NE(fake::Output().find("Writing C:\\00000002.NM! .......... Free space 705,032,000 bytes\r\n"
                                  "Restoring free space ..\r\n"
                                  " Free space 5,000,000,000 bytes\r\n"
                                  "Error: Could not write work files in \"C:\\\".\r\n"),
              std::string::npos);
    ExpectVolumeClean();
}

// --- Arguments --------------------------------------------------------------------

struct ArgumentCase {
    const char* name;
    // The text after the program's name just as the command line has it, quotes and blanks
    // included; when empty, the name stands alone.
    std::u16string argument;
    std::u16string currentDirectory;
    int32_t exitCode;
    std::string outputStart;  // after the banner
};

class Arguments : public WipeTest, public testing::WithParamInterface<ArgumentCase> {};

TEST_P(Arguments, ResolveTheTarget) {
    const ArgumentCase& row = GetParam();
    // Nothing is free, so a row whose target is accepted runs to its end without a fill.
    SmallVolume(0);
    fake::AddFolder(u"C:\\Work");
    fake::SetCurrentDirectory(row.currentDirectory);
    EXPECT_EQ(Run(row.argument), row.exitCode);
    std::string output = fake::Output();
    ASSERT_EQ(output.rfind(BANNER, 0), 0u) << output;
    // BANNER is an array, so sizeof counts its closing zero too, and one less is the length of the
    // text.
    EXPECT_EQ(output.substr(sizeof BANNER - 1, row.outputStart.size()), row.outputStart);
    // The rows that expect help are told by their text. For them the whole output must be the
    // help, which itself starts with the banner, and no title may have been set.
    if (row.outputStart == HELP + sizeof BANNER - 1) {
        EXPECT_EQ(output, HELP);
        EXPECT_TRUE(fake::Titles().empty());
    }
}

const std::string HELP_BODY = HELP + sizeof BANNER - 1;

// A leading letter picks the root of that drive and the rest is dropped, so "c:\temp more words"
// measures C:\. A period has to stand alone, quoted or not; a blank kept beside it brings the help
// text. The at sign passes for a drive letter and ends as a folder not found, where a digit, a
// dash or an accented letter gets the help. A small drive letter is accepted as the argument, but
// not in the current directory that a period stands for.
INSTANTIATE_TEST_SUITE_P(
    Table, Arguments,
    testing::Values(
        ArgumentCase{"None", u"", u"C:\\", EXIT_USAGE, HELP_BODY},
        ArgumentCase{"Period", u".", u"C:\\Work", EXIT_DONE, "Press Escape key to cleanly abort.\r\nSize of C:\\Work\\ "},
        ArgumentCase{"PeriodAtRoot", u".", u"C:\\", EXIT_DONE, "Press Escape key to cleanly abort.\r\nSize of C:\\ "},
        ArgumentCase{"PeriodBlank", u". ", u"C:\\", EXIT_USAGE, HELP_BODY},
        ArgumentCase{"PeriodBlankBefore", u"\" .\"", u"C:\\Work", EXIT_USAGE, HELP_BODY},
        ArgumentCase{"QuotedPeriodBlank", u"\". \"", u"C:\\Work", EXIT_USAGE, HELP_BODY},
        // A path of the Linux form names no drive on Windows.
        ArgumentCase{"SlashPath", u"/Work", u"C:\\", EXIT_USAGE, HELP_BODY},
        ArgumentCase{"LowerCase", u"c", u"C:\\Work", EXIT_DONE, "Press Escape key to cleanly abort.\r\nSize of C:\\ "},
        ArgumentCase{"DriveAndPath", u"c:\\temp more words", u"C:\\", EXIT_DONE, "Press Escape key to cleanly abort.\r\nSize of C:\\ "},
        ArgumentCase{"BlanksAround", u"  c  ", u"C:\\", EXIT_DONE, "Press Escape key to cleanly abort.\r\nSize of C:\\ "},
        ArgumentCase{"AtSign", u"@", u"C:\\", EXIT_FOLDER_NOT_FOUND, "Not found: \"@:\\\"\r\n"},
        ArgumentCase{"OtherDrive", u"d", u"C:\\", EXIT_FOLDER_NOT_FOUND, "Not found: \"D:\\\"\r\n"},
        ArgumentCase{"Digit", u"1", u"C:\\", EXIT_USAGE, HELP_BODY},
        ArgumentCase{"Dash", u"-c", u"C:\\", EXIT_USAGE, HELP_BODY},
        ArgumentCase{"Quoted", u"\"c\"", u"C:\\", EXIT_DONE, "Press Escape key to cleanly abort.\r\nSize of C:\\ "},
        ArgumentCase{"QuotedRoot", u"\"C:\\\"", u"C:\\", EXIT_DONE, "Press Escape key to cleanly abort.\r\nSize of C:\\ "},
        ArgumentCase{"QuotedPeriod", u"\".\"", u"C:\\Work", EXIT_DONE, "Press Escape key to cleanly abort.\r\nSize of C:\\Work\\ "},
        ArgumentCase{"QuotedOtherDrive", u"\"D\"", u"C:\\", EXIT_FOLDER_NOT_FOUND, "Not found: \"D:\\\"\r\n"},
        ArgumentCase{"QuotedNothing", u"\"\"", u"C:\\", EXIT_USAGE, HELP_BODY},
        ArgumentCase{"Tab", u"\tC", u"C:\\", EXIT_USAGE, HELP_BODY},
        ArgumentCase{"AccentedLetter", u"\u00e9", u"C:\\", EXIT_USAGE, HELP_BODY},
        ArgumentCase{"LowerCaseCurrentDrive", u".", u"c:\\work", EXIT_USAGE, HELP_BODY}),
    [](const testing::TestParamInfo<ArgumentCase>& info) { return std::string(info.param.name); });

// Where the system cannot give the current directory (removed, no search
// right, too long a path), "." names no folder the run could print: it is
// refused, and never with the help text.
TEST_F(WipeTest, PeriodWhereTheSystemCannotGiveTheFolder) {
    for (DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_FILENAME_EXCED_RANGE}) {
        // Clears the output, titles and failures of the round before, as the checks below compare
        // them whole.
        fake::Reset();
        SmallVolume(10000);
        // Fails from the first call on, so asking again gives no answer either.
        fake::FailFrom("GetCurrentDirectoryW", 1, code);
        EXPECT_EQ(Run(u"."), EXIT_FOLDER_NOT_FOUND) << code;
        EXPECT_EQ(fake::Output(), std::string(BANNER) + "Not found: \".\"\r\n") << code;
        EXPECT_EQ(fake::Titles(), std::vector<std::u16string>{u"Nullmark "});
        EXPECT_TRUE(fake::FileWrites().empty());
    }
}

TEST_F(WipeTest, ExistingWorkFilesRefuseTheRun) {
    SmallVolume(10000);
    fake::AddFile(u"C:\\00000001.NM!", 5);
    EXPECT_EQ(Run(u"C"), EXIT_WORK_FILES_PRESENT);
    // The check comes before anything is measured: the output has neither the Escape line nor a
    // size.
    EXPECT_EQ(fake::Output(), std::string(BANNER) +
                                  "Error: Found existing work files. Is an active wipe happening?\r\n"
                                  "       Erase the \"C:\\*.NM!\" files if Nullmark is not running.\r\n");
    EXPECT_EQ(fake::FileSize(u"C:\\00000001.NM!"), 5u);  // nothing touched
    EXPECT_EQ(fake::Titles(), std::vector<std::u16string>{u"Nullmark "});
}

TEST_F(WipeTest, WorkFilesInTheCurrentFolderUseItsPath) {
    SmallVolume(1000);
    fake::AddFolder(u"C:\\Work");
    fake::SetCurrentDirectory(u"C:\\Work");
    EXPECT_EQ(Run(u"."), EXIT_DONE);
    EXPECT_NE(fake::Output().find("Writing C:\\Work\\00000001.NM! .........."), std::string::npos);
    ASSERT_EQ(fake::FileWrites().size(), 2u);  // and the small work file after the fill
    // The fake lists the path in capitals, while the output keeps the folder's own spelling.
    EXPECT_EQ(fake::FileWrites()[0].path, u"C:\\WORK\\00000001.NM!");
    EXPECT_TRUE(fake::FilesIn(u"C:\\Work").empty());
}

}  // namespace
