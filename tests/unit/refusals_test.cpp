// Whole runs on the fake where the system refuses part of the wipe after
// taking the data: a flush that fails, a commit that fails, a restore that
// cannot see what became of a work file, a work file replaced by another's.
// None may end with exit code 0 unless everything was wiped and given back,
// every work file left is named, and no file of another is deleted.
#include <string>
#include <vector>

#include "program_output.h"
#include "whole_run.h"

namespace {

using expected::ABORTED;

// 4,096 free bytes make two work files: 4,080 bytes and 16.
const std::string TWO_FILES = RunStart("100,000", "4,096") +
                              "Writing C:\\00000001.NM! .......... Free space 16 bytes\r\n"
                              "Writing C:\\00000002.NM! .......... Free space 0 bytes\r\n";

class Refusals : public WholeRun {
protected:
    void SetUp() override {
        WholeRun::SetUp();
        fake::SetTrims(true);  // so that a trim where none belongs shows
    }
    static int32_t RunC() { return Run(u"C"); }
};

// --- Flushes the device refuses ------------------------------------------------

struct FlushCase {
    const char* name;
    int failingFlush;  // 1-based
    int escapeAfterWrite;  // 0: none
    std::string output;
};

class AFailedFlush : public Refusals, public testing::WithParamInterface<FlushCase> {};

// The zeros went no further than the system's cache: the fill ends, the
// restore runs, there is no record phase and no trim, and the last line
// names the file.
TEST_P(AFailedFlush, EndsTheFillAndTheRunSaysTheWipeDidNotHappen) {
    const FlushCase& row = GetParam();
    SmallVolume(4096);
    fake::FailCall("FlushFileBuffers", row.failingFlush, ERROR_IO_DEVICE);
    int writes = 0;
    fake::SetFileWriteHook([&](const fake::FileWrite&) {
        if (++writes == row.escapeAfterWrite) fake::PushKey(27, 1);
    });
    EXPECT_EQ(RunC(), EXIT_NOT_WIPED);
    EXPECT_EQ(fake::Output(), row.output);
    EXPECT_TRUE(fake::FilesIn(u"C:\\").empty());
    EXPECT_EQ(fake::CallCount("TrimFreeSpace"), 0);
    for (const fake::FileWrite& write : fake::FileWrites()) EXPECT_NE(write.size, RECORD_PROBE);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AFailedFlush,
    testing::Values(
        FlushCase{"FirstFile", 1, 0,
                  RunStart("100,000", "4,096") +
                      "Writing C:\\00000001.NM! .......... Free space 16 bytes\r\n"
                      "Restoring free space .\r\n"
                      " Free space 4,096 bytes\r\n"
                      "Error: The device did not take the zeros of \"C:\\00000001.NM!\".\r\n"},
        FlushCase{"LastFile", 2, 0,
                  TWO_FILES + "Restoring free space ..\r\n"
                              " Free space 4,096 bytes\r\n"
                              "Error: The device did not take the zeros of \"C:\\00000002.NM!\".\r\n"},
        FlushCase{"AtEscape", 1, 3,
                  RunStart("100,000", "4,096") +
                      "Writing C:\\00000001.NM! .\r\n" +
                      ABORTED +
                      "Restoring free space .\r\n"
                      " Free space 4,096 bytes\r\n"
                      "Error: The device did not take the zeros of \"C:\\00000001.NM!\".\r\n"}),
    [](const testing::TestParamInfo<FlushCase>& info) { return std::string(info.param.name); });

// --- The commit after the restore ------------------------------------------------

struct CommitCase {
    const char* name;
    DWORD code;
    int32_t exitCode;
    std::string lastLines;  // after the last free-space line
    bool paused;            // a second's pause before the last query
};

class ACommit : public Refusals, public testing::WithParamInterface<CommitCase> {};

TEST_P(ACommit, ThatFailedIsSaidAfterTheFigureTheSystemGives) {
    const CommitCase& row = GetParam();
    SmallVolume(4096);
    if (row.code != 0) fake::FailCall("CommitVolume", 1, row.code);
    EXPECT_EQ(RunC(), row.exitCode);
    EXPECT_EQ(fake::Output(), TWO_FILES + "Restoring free space ..\r\n Free space 4,096 bytes\r\n" + row.lastLines);
    EXPECT_EQ(fake::Sleeps(), row.paused ? std::vector<DWORD>{1000} : std::vector<DWORD>{});
}

const std::string COMMIT_FAILED = "Error: Could not commit the deletion of the work files in \"C:\\\".\r\n";

INSTANTIATE_TEST_SUITE_P(
    Table, ACommit,
    testing::Values(CommitCase{"Done", 0, EXIT_DONE, " Trimmed 4,096 bytes\r\n", false},
                    // Nothing was tried, and nothing lost.
                    CommitCase{"NotOffered", ERROR_NOT_SUPPORTED, EXIT_DONE, " Trimmed 4,096 bytes\r\n", true},
                    CommitCase{"IoError", ERROR_IO_DEVICE, EXIT_NOT_WIPED, COMMIT_FAILED, true},
                    CommitCase{"GoneReadOnly", ERROR_WRITE_PROTECT, EXIT_NOT_WIPED, COMMIT_FAILED, true}),
    [](const testing::TestParamInfo<CommitCase>& info) { return std::string(info.param.name); });

// --- What the restore cannot see -------------------------------------------------

// The restore looks at each name before its delete and once after it.
// Only the system's word that the name is gone counts as deleted: a look
// that is denied or meets an I/O error leaves the file named.
struct LookCase {
    const char* name;
    int failingOpen;  // 1-based, counted from the restore's first
    DWORD code;
    int32_t exitCode;
    std::string lastLines;
};

class ARestoreLook : public Refusals, public testing::WithParamInterface<LookCase> {};

TEST_P(ARestoreLook, ThatCannotTellNamesTheFile) {
    const LookCase& row = GetParam();
    SmallVolume(4096);
    // The volume is asked five times before the restore: its size, its free
    // space, and after each work file (twice after the first, which leaves
    // room: open, then closed); the small file after the fill is opened, and
    // looked at twice as it is deleted, before the restore begins.
    fake::SetAfterCallHook([&](const char* function) {
        if (std::string(function) == "GetDiskFreeSpaceExW" && fake::CallCount("GetDiskFreeSpaceExW") == 5)
            fake::FailCall("CreateFileW", row.failingOpen + 3, row.code);
    });
    EXPECT_EQ(RunC(), row.exitCode);
    fake::SetAfterCallHook(nullptr);
    EXPECT_EQ(fake::Output(), TWO_FILES + row.lastLines);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ARestoreLook,
    testing::Values(
        // File 2's look before its delete: it is never deleted.
        LookCase{"DeniedBefore", 1, ERROR_ACCESS_DENIED, EXIT_DELETE_FAILED,
                 "Restoring free space ..\r\n Free space 4,080 bytes\r\n Trimmed 4,080 bytes\r\n"
                 "Error: Could not delete \"C:\\00000002.NM!\".\r\n"},
        // File 2's look after its delete: gone, but the system did not say.
        LookCase{"DeniedAfter", 2, ERROR_ACCESS_DENIED, EXIT_DELETE_FAILED,
                 "Restoring free space ..\r\n Free space 4,096 bytes\r\n Trimmed 4,096 bytes\r\n"
                 "Error: Could not delete \"C:\\00000002.NM!\".\r\n"},
        LookCase{"IoErrorAfter", 2, ERROR_IO_DEVICE, EXIT_DELETE_FAILED,
                 "Restoring free space ..\r\n Free space 4,096 bytes\r\n Trimmed 4,096 bytes\r\n"
                 "Error: Could not delete \"C:\\00000002.NM!\".\r\n"},
        // The name gone: another program deleted it, and that is all.
        LookCase{"NotFoundBefore", 1, ERROR_FILE_NOT_FOUND, EXIT_DONE,
                 "Restoring free space .\r\n Free space 4,080 bytes\r\n Trimmed 4,080 bytes\r\n"}),
    [](const testing::TestParamInfo<LookCase>& info) { return std::string(info.param.name); });

// A delete that needs room the full volume has not (the POSIX layer moves a
// file before it deletes it) is tried once more after the other deletes;
// one that fails again is named.
struct NoRoomCase {
    const char* name;
    bool secondTryFails;
    int32_t exitCode;
    std::string lastLines;
};

class ADeleteWithoutRoom : public Refusals, public testing::WithParamInterface<NoRoomCase> {};

TEST_P(ADeleteWithoutRoom, IsTriedAgainOnceTheOthersAreGone) {
    const NoRoomCase& row = GetParam();
    SmallVolume(4096);
    fake::FailCall("SetFileInformationByHandle", 2, ERROR_DISK_FULL);  // work file 2, the restore's first after the refused small file's
    if (row.secondTryFails) fake::FailCall("SetFileInformationByHandle", 4, ERROR_DISK_FULL);
    EXPECT_EQ(RunC(), row.exitCode);
    EXPECT_EQ(fake::Output(), TWO_FILES + row.lastLines);
    EXPECT_EQ(fake::CallCount("SetFileInformationByHandle"), 4);  // the small file, 2, 1, and 2 again
}

INSTANTIATE_TEST_SUITE_P(
    Table, ADeleteWithoutRoom,
    testing::Values(NoRoomCase{"SecondTryDeletes", false, EXIT_DONE,
                               "Restoring free space ..\r\n Free space 4,096 bytes\r\n Trimmed 4,096 bytes\r\n"},
                    NoRoomCase{"SecondTryFails", true, EXIT_DELETE_FAILED,
                               "Restoring free space ..\r\n Free space 4,080 bytes\r\n Trimmed 4,080 bytes\r\n"
                               "Error: Could not delete \"C:\\00000002.NM!\".\r\n"}),
    [](const testing::TestParamInfo<NoRoomCase>& info) { return std::string(info.param.name); });

TEST_F(Refusals, AFileWhoseIdentityCouldNotBeReadIsNeverTakenForOurs) {
    SmallVolume(4096);
    fake::FailCall("GetFileInformationByHandle", 1, ERROR_IO_DEVICE);  // work file 1's, at its creation
    EXPECT_EQ(RunC(), EXIT_DELETE_FAILED);
    EXPECT_EQ(fake::Output(), TWO_FILES + "Restoring free space ..\r\n Free space 16 bytes\r\n"
                                          " Trimmed 16 bytes\r\n"
                                          "Error: Could not delete \"C:\\00000001.NM!\".\r\n");
    EXPECT_TRUE(fake::Exists(u"C:\\00000001.NM!"));
}

// --- Another's file at a work file's name ----------------------------------------

// Between the run's creation of work file 1 and the restore, another
// program deletes it and puts a file of its own at the name. It is not the
// run's: it is left as it is and named, and the run ends with exit code 2.
TEST_F(Refusals, AWorkFileReplacedByAnothersIsLeftAndNamed) {
    SmallVolume(4096);
    // Right after the restore deleted work file 2, before it looks at 1.
    fake::SetAfterCallHook([](const char* function) {
        if (std::string(function) != "SetFileInformationByHandle") return;
        fake::RemoveEntry(u"C:\\00000001.NM!");
        fake::AddFile(u"C:\\00000001.NM!", 300);
    });
    EXPECT_EQ(RunC(), EXIT_WORK_FILES_PRESENT);
    fake::SetAfterCallHook(nullptr);
    const std::string& out = fake::Output();
    EXPECT_EQ(out.substr(out.rfind("Restoring")), "Restoring free space .\r\n"
                                                  " Free space 3,796 bytes\r\n"
                                                  " Trimmed 3,796 bytes\r\n"
                                                  "Error: \"C:\\00000001.NM!\" was replaced by another program.\r\n");
    EXPECT_EQ(fake::FilesIn(u"C:\\"), (std::map<std::u16string, uint64_t>{{u"00000001.NM!", 300}}));
    EXPECT_EQ(fake::CallCount("SetFileInformationByHandle"), 2);  // the refused small file's and work file 2's
}

// --- No trim after a run that did not wipe ---------------------------------------

TEST_F(Refusals, AFillThatWroteNothingIsNotTrimmed) {
    SmallVolume(50000);
    fake::FailFrom("CreateFileW", 2, ERROR_ACCESS_DENIED);  // the first holds the folder
    EXPECT_EQ(RunC(), EXIT_NOT_WIPED);
    EXPECT_EQ(fake::CallCount("TrimFreeSpace"), 0);
    const std::string& out = fake::Output();
    EXPECT_EQ(out.substr(out.rfind("Restoring")), "Restoring free space \r\n"
                                                  " Free space 50,000 bytes\r\n"
                                                  "Error: Could not write work files in \"C:\\\".\r\n");
}

TEST_F(Refusals, AFillEndedByATakenNameIsNotTrimmed) {
    SmallVolume(1000);
    fake::FailCall("CreateFileW", 2, ERROR_FILE_EXISTS);
    EXPECT_EQ(RunC(), EXIT_WORK_FILES_PRESENT);
    EXPECT_EQ(fake::CallCount("TrimFreeSpace"), 0);
}

}  // namespace
