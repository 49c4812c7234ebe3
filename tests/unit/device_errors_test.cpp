// Whole runs on the fake where the device refuses what the volume had room
// for: a write that fails in the middle of a work file, a flush of a small
// work file, a free-space read during the record phase, and small files
// that take clusters the volume's figure does not show. None of them may
// end as a wipe.
#include <gtest/gtest.h>

#include <string>

#include "fake.h"
#include "program_output.h"
#include "whole_run.h"

namespace {

const std::string DEVICE_REFUSED_1 = "Error: The device did not take the zeros of \"C:\\00000001.NM!\".\r\n";

struct MidFileCase {
    const char* name;
    DWORD code;
    int32_t exitCode;
    std::string end;  // from the first progress line on
};

class AWriteRefusedInTheMiddleOfAFile : public WholeRun, public testing::WithParamInterface<MidFileCase> {};

// 10,000 bytes: 40 writes of 250. The seventh fails; it opens no pass, so
// no dot is written before it.
TEST_P(AWriteRefusedInTheMiddleOfAFile, EndsByItsReason) {
    const MidFileCase& row = GetParam();
    SmallVolume(10000);
    int writes = 0;
    fake::SetFileWriteHook([&](const fake::FileWrite&) {
        if (++writes == 6) fake::FailCall("WriteFile", 1, row.code);
    });
    EXPECT_EQ(Run(u"C"), row.exitCode);
    EXPECT_EQ(fake::Output(), RunStart("100,000", "10,000") + row.end);
    EXPECT_TRUE(fake::FilesIn(u"C:\\").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Codes, AWriteRefusedInTheMiddleOfAFile,
    testing::Values(
        // The device's error: the file's line ends after its last write,
        // and the run with the refused flush's line; no second file, no
        // record phase.
        MidFileCase{"IoError", ERROR_IO_DEVICE, 3,
                    "Writing C:\\00000001.NM! .. Free space 8,500 bytes\r\n"
                    "Restoring free space .\r\n"
                    " Free space 10,000 bytes\r\n" +
                        DEVICE_REFUSED_1},
        // EIO as Wine gives it.
        MidFileCase{"NotReady", ERROR_NOT_READY, 3,
                    "Writing C:\\00000001.NM! .. Free space 8,500 bytes\r\n"
                    "Restoring free space .\r\n"
                    " Free space 10,000 bytes\r\n" +
                        DEVICE_REFUSED_1},
        // Another program took the room meanwhile: the volume is full for
        // that write, and the fill goes on as the free space says.
        MidFileCase{"VolumeFull", ERROR_DISK_FULL, 0,
                    "Writing C:\\00000001.NM! .......... Free space 250 bytes\r\n"
                    "Writing C:\\00000002.NM! .......... Free space 0 bytes\r\n"
                    "Restoring free space ..\r\n"
                    " Free space 10,000 bytes\r\n"},
        // What Wine gives for a quota or a file-size limit reached.
        MidFileCase{"LimitUnderWine", ERROR_GEN_FAILURE, 0,
                    "Writing C:\\00000001.NM! .......... Free space 250 bytes\r\n"
                    "Writing C:\\00000002.NM! .......... Free space 0 bytes\r\n"
                    "Restoring free space ..\r\n"
                    " Free space 10,000 bytes\r\n"}),
    [](const testing::TestParamInfo<MidFileCase>& info) { return std::string(info.param.name); });

class RecordPhase : public WholeRun {
protected:
    static constexpr uint32_t ONE_KIB_RECORD = 640;
    static void RecordsVolume() {
        SmallVolume(1000);
        fake::SetFreeRecords(10, ONE_KIB_RECORD);
    }
};

TEST_F(RecordPhase, ARefusedFlushOfASmallFileEndsTheRunAsTheFillsDoes) {
    RecordsVolume();
    // The fill's file, the first small file, then every later one.
    fake::FailFrom("FlushFileBuffers", 3, ERROR_IO_DEVICE);
    EXPECT_EQ(Run(u"C"), EXIT_NOT_WIPED);
    const std::string& out = fake::Output();
    EXPECT_EQ(out.substr(out.find("Writing small")), "Writing small work files . 1 files\r\n"
                                                      "Restoring free space ..\r\n"
                                                      " Free space 1,000 bytes\r\n"
                                                      "Error: The device did not take the zeros of "
                                                      "\"C:\\00000003.NM!\".\r\n");
    EXPECT_TRUE(fake::FilesIn(u"C:\\").empty());
}

TEST_F(RecordPhase, AFailedFreeSpaceReadEndsTheRunAsInTheFill) {
    RecordsVolume();
    bool failed = false;
    fake::SetFileWriteHook([&](const fake::FileWrite& write) {
        // The read after the first small file, whose room it decides.
        if (write.size != ONE_KIB_RECORD || failed) return;
        fake::FailCall("GetDiskFreeSpaceExW", 1, ERROR_IO_DEVICE);
        failed = true;
    });
    EXPECT_EQ(Run(u"C"), EXIT_NOT_WIPED);
    const std::string& out = fake::Output();
    EXPECT_EQ(out.find("Writing small"), std::string::npos);
    EXPECT_EQ(out.substr(out.find("Restoring")), "Restoring free space .\r\n"
                                                 " Free space 1,000 bytes\r\n"
                                                 "Error: Could not read the free space of \"C:\\\".\r\n");
    EXPECT_TRUE(fake::FilesIn(u"C:\\").empty());
}

// ext4 lets root write the blocks it keeps back, and Wine reports no free
// space while the Windows build's small files take them: each takes a
// cluster, and none a record. The first step of room shows it, short by
// that cluster; the first small file is deleted at once and the output is
// that of a run without the phase.
TEST_F(RecordPhase, SmallFilesInClustersTheFigureDoesNotShowEndItAtTheFirst) {
    fake::SetVolume(8, 512, 1000, 100000);  // 4 KiB clusters
    fake::SetHiddenReserveClusters(500);
    EXPECT_EQ(Run(u"C"), EXIT_DONE);
    EXPECT_EQ(fake::Output(), RunStart("409,600,000", "4,096,000") +
                                  "Writing C:\\00000001.NM! .......... Free space 0 bytes\r\n"
                                  "Restoring free space .\r\n"
                                  " Free space 4,096,000 bytes\r\n");
    EXPECT_EQ(WriteSizes(), WithRecordProbe(std::vector<uint32_t>(40, 102400)));
    EXPECT_TRUE(fake::FilesIn(u"C:\\").empty());
    EXPECT_EQ(fake::FreeClusters(), 1000u);
}

}  // namespace
