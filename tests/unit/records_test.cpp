// Whole runs on a fake volume that keeps small files in its file records, as
// NTFS does: after the fill, small work files take the free records until
// they run out, and the restore deletes them with the rest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/process.h"
#include "driver/wipe.h"
#include "fake.h"
#include "program_output.h"
#include "whole_run.h"
#include "text/text.h"

namespace {

using expected::ABORTED;
using expected::BANNER;
using expected::PRESS_ESCAPE;

constexpr uint32_t ONE_KIB_RECORD = 640;
constexpr uint32_t FOUR_KIB_RECORD = 3696;

class RecordsTest : public WholeRun {
protected:
    // One-byte clusters, so every figure is exact.
    static void Volume(uint64_t freeBytes, uint64_t freeRecords, uint32_t bytesInRecord) {
        fake::SetVolume(1, 1, freeBytes, 100000);
        fake::SetFreeRecords(freeRecords, bytesInRecord);
    }

    static int32_t Run() { return WholeRun::Run(u"C"); }

    // Each write as "size/stored".
    static std::vector<std::string> Writes() {
        std::vector<std::string> writes;
        for (const fake::FileWrite& write : fake::FileWrites())
            writes.push_back(std::to_string(write.size) + "/" + std::to_string(write.written));
        return writes;
    }

    static std::vector<std::u16string> TitlesFrom(size_t first) {
        return std::vector<std::u16string>(fake::Titles().begin() + first, fake::Titles().end());
    }
};

const std::string PREAMBLE_1000 = std::string(BANNER) + PRESS_ESCAPE +
                                  "Size of C:\\ 100,000 bytes\r\n"
                                  " Free space 1,000 bytes\r\n"
                                  "Writing C:\\00000001.NM! .......... Free space 0 bytes\r\n";

TEST_F(RecordsTest, SmallFilesTakeTheFreeRecordsUntilTheyRunOut) {
    // Five free records: the fill's file takes one, four are left for small
    // files, and the fifth small file finds none.
    Volume(1000, 5, ONE_KIB_RECORD);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(fake::Output(), PREAMBLE_1000 +
                                  "Writing small work files . 4 files\r\n"
                                  "Restoring free space ..\r\n"
                                  " Free space 1,000 bytes\r\n");
    EXPECT_EQ(Writes(), (std::vector<std::string>{"1000/1000", "640/640", "640/640", "640/640", "640/640"}));
    EXPECT_EQ(TitlesFrom(2), (std::vector<std::u16string>{u"Nullmark 1 files", u"Nullmark 2 files", u"Nullmark 3 files",
                                                          u"Nullmark 4 files", u"Nullmark ", u"Nullmark 5",
                                                          u"Nullmark 4", u"Nullmark 3", u"Nullmark 2",
                                                          u"Nullmark 1", u"Nullmark "}));
    EXPECT_TRUE(fake::FilesIn(u"C:\\").empty());
    EXPECT_EQ(fake::FreeRecords(), 5u);
    EXPECT_EQ(fake::FreeClusters(), 1000u);
}

TEST_F(RecordsTest, FourKibRecordsTakeTheSameSize) {
    // 5,000 bytes in 40 writes of 125: the fill's file outgrows its record.
    Volume(5000, 3, FOUR_KIB_RECORD);
    EXPECT_EQ(Run(), 0);
    std::vector<std::string> writes(40, "125/125");
    writes.insert(writes.end(), {"640/640", "640/640"});
    EXPECT_EQ(Writes(), writes);
    EXPECT_NE(fake::Output().find("Writing small work files . 2 files\r\nRestoring free space ..\r\n"), std::string::npos);
}

TEST_F(RecordsTest, AFullVolumeWithFreeRecordsGetsSmallFilesOnly) {
    // A dot for the first small file and for each thousand after it, on the
    // phase's line and in the restore.
    Volume(0, 2001, ONE_KIB_RECORD);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(fake::Output(), std::string(BANNER) + PRESS_ESCAPE +
                                  "Size of C:\\ 100,000 bytes\r\n"
                                  " Free space 0 bytes\r\n"
                                  "Writing small work files ... 2,001 files\r\n"
                                  "Restoring free space ...\r\n"
                                  " Free space 0 bytes\r\n");
    EXPECT_EQ(fake::Titles()[2001], u"Nullmark 2,001 files");
    EXPECT_TRUE(fake::FilesIn(u"C:\\").empty());
}

TEST_F(RecordsTest, EscapeEndsThePhaseAsItEndsTheFill) {
    Volume(1000, 10, ONE_KIB_RECORD);
    int smallFiles = 0;
    fake::SetFileWriteHook([&smallFiles](const fake::FileWrite& write) {
        if (write.written == ONE_KIB_RECORD && ++smallFiles == 3) fake::PushKey(27, 1);
    });
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(fake::Output(), PREAMBLE_1000 + "Writing small work files .\r\n" + ABORTED +
                                  "Restoring free space ..\r\n"
                                  " Free space 1,000 bytes\r\n");
    EXPECT_EQ(Writes().size(), 1u + 3u);  // not one small file after the Escape
    EXPECT_TRUE(fake::FilesIn(u"C:\\").empty());
}

TEST_F(RecordsTest, ThePhaseStopsAtItsCap) {
    Volume(0, 100005, ONE_KIB_RECORD);
    EXPECT_EQ(Run(), 0);
    std::string hundredDots(100, '.');
    EXPECT_EQ(fake::Output(), std::string(BANNER) + PRESS_ESCAPE +
                                  "Size of C:\\ 100,000 bytes\r\n"
                                  " Free space 0 bytes\r\n"
                                  "Writing small work files " + hundredDots + " 100,000 files\r\n"
                                  "Restoring free space " + hundredDots + "\r\n"
                                  " Free space 0 bytes\r\n");
    EXPECT_EQ(fake::FileWrites().size(), 100000u);
    EXPECT_EQ(fake::FreeRecords(), 100005u);
}

TEST_F(RecordsTest, ANameTakenDuringThePhaseEndsTheRunAsInTheFill) {
    Volume(1000, 10, ONE_KIB_RECORD);
    int smallFiles = 0;
    fake::SetFileWriteHook([&smallFiles](const fake::FileWrite& write) {
        if (write.written == ONE_KIB_RECORD && ++smallFiles == 2) fake::AddFile(u"C:\\00000004.NM!", 5);
    });
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(fake::Output(), PREAMBLE_1000 +
                                  "Writing small work files . 2 files\r\n"
                                  "Restoring free space ..\r\n"
                                  " Free space 1,000 bytes\r\n"
                                  "Error: \"C:\\00000004.NM!\" was created by another program.\r\n");
    EXPECT_EQ(fake::FileSize(u"C:\\00000004.NM!"), 5u);
    EXPECT_EQ(fake::FilesIn(u"C:\\").size(), 1u);
}

TEST_F(RecordsTest, ARefusedSmallFileThatCannotBeDeletedIsLeftToTheRestore) {
    Volume(1000, 0, 0);  // no data in records: the small file is refused
    fake::FailCall("DeleteFileW", 1, ERROR_SHARING_VIOLATION);
    EXPECT_EQ(Run(), 0);
    EXPECT_NE(fake::Output().find("Restoring free space ..\r\n"), std::string::npos);
    EXPECT_TRUE(fake::FilesIn(u"C:\\").empty());
}

}  // namespace
