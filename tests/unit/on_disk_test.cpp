// The zeros on the disk and the volume's last word, on the fake: work files
// flushed before they are closed and deleted, the commit before the last
// free-space figure, and the trim line after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/wipe.h"
#include "fake.h"
#include "files/files.h"
#include "program_output.h"
#include "whole_run.h"

namespace {

using expected::ABORTED;

const std::u16string WORK_FILE = u"C:\\00000001.NM!";
const ByteText WORK_FILE_PATH = "C:\\00000001.NM!";

class OnDisk : public WholeRun {
protected:
    static int32_t Run(const std::u16string& argument = u"C") { return WholeRun::Run(argument); }

    // Where each named call falls in the run's log of platform calls.
    static std::vector<size_t> CallsOf(const std::string& function) {
        std::vector<size_t> at;
        const std::vector<std::string>& log = fake::CallLog();
        for (size_t i = 0; i < log.size(); ++i)
            if (log[i] == function) at.push_back(i);
        return at;
    }
};

// --- The cache: the fake's model and the files operation ------------------------

// A file deleted before its flush leaves its clusters unwritten; a flushed
// one is on the disk, and only what came after the flush is cached.
TEST_F(OnDisk, OnlyWhatAFlushCoveredReachesTheDisk) {
    const struct {
        const char* name;
        bool flushed;      // after the first 3,000 bytes
        uint32_t after;    // bytes written after that
        uint64_t written;  // clusters on the disk at the end
        uint64_t dropped;  // clusters the delete gave back unwritten
    } rows[] = {{"no flush", false, 0, 0, 3000}, {"a flush, then more", true, 500, 3000, 500}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fake::Reset();
        SmallVolume(10000);
        FileNumber number = NextFileNumber();
        ASSERT_EQ(OpenForOutput(WORK_FILE_PATH, number), OPEN_DONE);
        WriteText(number, ByteText(3000, '\0'));
        if (row.flushed) {
            EXPECT_TRUE(FlushFile(number));
        }
        WriteText(number, ByteText(row.after, '\0'));
        CloseFile(number);
        EXPECT_EQ(DeleteOwnFile(WORK_FILE_PATH), OWN_FILE_DELETED);
        EXPECT_EQ(fake::ClustersWritten(), row.written);
        EXPECT_EQ(fake::ClustersDropped(), row.dropped);
        EXPECT_EQ(fake::FreeClusters(), 10000u);
    }
}

TEST_F(OnDisk, AFlushOfANumberThatIsNotOpenDoesNothing) {
    FileNumber number = NextFileNumber();
    OpenForOutput("C:\\missing\\00000001.NM!", number);
    EXPECT_TRUE(FlushFile(number));
    EXPECT_EQ(fake::CallCount("FlushFileBuffers"), 0);
}

TEST_F(OnDisk, AFailedFlushSaysSoAndTheFileStillCloses) {
    FileNumber number = NextFileNumber();
    OpenForOutput(WORK_FILE_PATH, number);
    WriteText(number, ByteText(100, '\0'));
    fake::FailCall("FlushFileBuffers", 1, ERROR_DISK_FULL);
    EXPECT_FALSE(FlushFile(number));
    CloseFile(number);
    EXPECT_EQ(fake::CallCount("CloseHandle"), 1);
}

// --- Whole runs: every cluster the fill took reaches the disk --------------------

struct FilledCase {
    const char* name;
    uint64_t freeBytes;
    int escapeAfterWrite;  // 0: the fill ends by itself
    uint64_t clustersFilled;
};

class EveryFilledCluster : public OnDisk, public testing::WithParamInterface<FilledCase> {};

TEST_P(EveryFilledCluster, IsWrittenBeforeItsFileIsDeleted) {
    const FilledCase& row = GetParam();
    SmallVolume(row.freeBytes);
    int writes = 0;
    fake::SetFileWriteHook([&](const fake::FileWrite&) {
        if (++writes == row.escapeAfterWrite) fake::PushKey(27, 1);
    });
    EXPECT_EQ(Run(), row.escapeAfterWrite > 0 ? EXIT_STOPPED : EXIT_DONE);
    EXPECT_EQ(fake::ClustersWritten(), row.clustersFilled);
    EXPECT_EQ(fake::ClustersDropped(), 0u);
    EXPECT_EQ(fake::FreeClusters(), row.freeBytes);
    // Each work file is flushed once, after its last write, and then closed:
    // at once for the record phase's small files, once the volume has told
    // its free space for the fill's (and after the record phase for its last
    // one, which that phase may shorten).
    std::vector<size_t> flushes = CallsOf("FlushFileBuffers");
    const std::vector<std::string>& log = fake::CallLog();
    ASSERT_FALSE(flushes.empty());
    for (size_t at : flushes) {
        size_t close = at + 1;
        while (close < log.size() && log[close] != "CloseHandle") ++close;
        EXPECT_LT(close, log.size());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, EveryFilledCluster,
    testing::Values(FilledCase{"OneSmallFile", 1000, 0, 1000},
                    FilledCase{"ALargeFileAndItsRest", 4097, 0, 4097},
                    FilledCase{"EscapeInTheFirstFile", 10000, 3, 750},
                    FilledCase{"EscapeInTheSecondFile", 4097, 41, 4097}),
    [](const testing::TestParamInfo<FilledCase>& info) { return std::string(info.param.name); });

// --- The commit before the last figure ---------------------------------------------

TEST_F(OnDisk, TheCommitMakesTheLastLineTrueWhereFreedSpaceWaitsForIt) {
    SmallVolume(10000);
    fake::SetFreedAtCommit(true);
    EXPECT_EQ(Run(), EXIT_DONE);
    EXPECT_EQ(fake::Output(), RunStart("100,000", "10,000") +
                                  "Writing C:\\00000001.NM! .......... Free space 0 bytes\r\n"
                                  "Restoring free space .\r\n"
                                  " Free space 10,000 bytes\r\n");
    EXPECT_EQ(fake::Commits(), std::vector<std::u16string>{u"C:\\"});
    // After the last delete, before the last query.
    std::vector<size_t> commits = CallsOf("CommitVolume");
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_GT(commits[0], CallsOf("SetFileInformationByHandle").back());
    EXPECT_LT(commits[0], CallsOf("GetDiskFreeSpaceExW").back());
}

// Where no commit was made (the system offers none there), or the one made is
// not known to settle the figure (the Windows build's volume flush), a
// one-second pause before the last query follows; after a commit that
// settles it there is none.
TEST_F(OnDisk, TheCommitNamesTheTargetFolderAndThePauseFollowsOnlyOneThatDoesNotSettle) {
    SmallVolume(1000);
    fake::AddFolder(u"C:\\Work");
    fake::SetCurrentDirectory(u"C:\\Work");
    fake::FailCall("CommitVolume", 1, ERROR_NOT_SUPPORTED);
    EXPECT_EQ(Run(u"."), EXIT_DONE);
    EXPECT_EQ(fake::CallCount("CommitVolume"), 1);
    EXPECT_EQ(fake::Output().substr(fake::Output().rfind("Restoring")),
              "Restoring free space .\r\n Free space 1,000 bytes\r\n");
    EXPECT_EQ(fake::Sleeps(), std::vector<DWORD>{1000});
    std::vector<size_t> sleeps = CallsOf("Sleep");
    ASSERT_EQ(sleeps.size(), 1u);
    EXPECT_GT(sleeps[0], CallsOf("CommitVolume").back());
    EXPECT_LT(sleeps[0], CallsOf("GetDiskFreeSpaceExW").back());
    fake::Reset();
    SetUpConsole();
    SmallVolume(1000);
    fake::AddFolder(u"C:\\Work");
    fake::SetCurrentDirectory(u"C:\\Work");
    EXPECT_EQ(Run(u"."), EXIT_DONE);
    EXPECT_EQ(fake::Commits(), std::vector<std::u16string>{u"C:\\Work\\"});
    EXPECT_TRUE(fake::Sleeps().empty());
    fake::Reset();
    SetUpConsole();
    SmallVolume(1000);
    fake::SetCommitSettles(false);
    EXPECT_EQ(Run(), EXIT_DONE);
    EXPECT_EQ(fake::Commits(), std::vector<std::u16string>{u"C:\\"});
    EXPECT_EQ(fake::Sleeps(), std::vector<DWORD>{1000});
}

// --- The trim line -----------------------------------------------------------------

TEST_F(OnDisk, AVolumeThatTrimsGetsOneLineAfterTheLastFreeSpaceLine) {
    fake::SetVolume(1, 1000, 5000000, 10000000);  // 5,000,000,000 bytes free
    fake::SetTrims(true);
    EXPECT_EQ(Run(), EXIT_DONE);
    const std::string& out = fake::Output();
    EXPECT_EQ(out.substr(out.rfind("Writing C:\\00000003.NM!")),
              "Writing C:\\00000003.NM! .......... Free space 0 bytes\r\n"
              "Restoring free space ...\r\n"
              " Free space 5,000,000,000 bytes\r\n"
              " Trimmed 5,000,000,000 bytes\r\n");
    EXPECT_EQ(fake::Trims(), std::vector<std::u16string>{u"C:\\"});
    EXPECT_GT(CallsOf("TrimFreeSpace")[0], CallsOf("GetDiskFreeSpaceExW").back());
}

struct NoTrimCase {
    const char* name;
    DWORD refusal;  // 0: the volume cannot trim at all
};

class NoTrimLine : public OnDisk, public testing::WithParamInterface<NoTrimCase> {};

TEST_P(NoTrimLine, WhereTheSystemRefusesOrCannot) {
    SmallVolume(1000);
    if (GetParam().refusal != 0) {
        fake::SetTrims(true);
        fake::FailCall("TrimFreeSpace", 1, GetParam().refusal);
    }
    EXPECT_EQ(Run(), EXIT_DONE);
    EXPECT_EQ(fake::CallCount("TrimFreeSpace"), 1);
    const std::string& out = fake::Output();
    EXPECT_EQ(out.substr(out.rfind("Restoring")), "Restoring free space .\r\n Free space 1,000 bytes\r\n");
}

INSTANTIATE_TEST_SUITE_P(Refusals, NoTrimLine,
                         testing::Values(NoTrimCase{"NoTrimOnTheVolume", 0},
                                         NoTrimCase{"NoRight", ERROR_ACCESS_DENIED},
                                         NoTrimCase{"NoDiscardOnTheDevice", ERROR_NOT_SUPPORTED},
                                         NoTrimCase{"NoSuchCall", ERROR_INVALID_FUNCTION}),
                         [](const testing::TestParamInfo<NoTrimCase>& info) { return std::string(info.param.name); });

TEST_F(OnDisk, AnAbortedWipeIsNotTrimmed) {
    SmallVolume(10000);
    fake::SetTrims(true);
    fake::PushKey(27, 1);
    EXPECT_EQ(Run(), EXIT_STOPPED);
    EXPECT_EQ(fake::CallCount("TrimFreeSpace"), 0);
    const std::string& out = fake::Output();
    EXPECT_EQ(out.substr(out.rfind("Writing")), "Writing C:\\00000001.NM! .\r\n" + std::string(ABORTED) +
                                                    "Restoring free space .\r\n Free space 10,000 bytes\r\n");
    EXPECT_EQ(fake::ClustersDropped(), 0u);
}

}  // namespace
