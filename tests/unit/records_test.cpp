// Whole runs on a fake volume that keeps small files in its file records, as
// NTFS does: after the fill, small work files take the free records until
// they run out, with room for the folder's index given back from the fill's
// last work file, and the restore deletes them with the rest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/wipe.h"
#include "fake.h"
#include "program_output.h"
#include "whole_run.h"
#include "text/text.h"

namespace {

using expected::ABORTED;

constexpr uint32_t ONE_KIB_RECORD = 640;
constexpr uint32_t FOUR_KIB_RECORD = 3696;

class RecordsTest : public WholeRun {
protected:
    // One-byte clusters, so every figure is exact. At most one small file
    // for each KiB of the volume: 9,765 here.
    static void Volume(uint64_t freeBytes, uint64_t freeRecords, uint32_t bytesInRecord,
                       uint64_t totalBytes = 10000000) {
        fake::SetVolume(1, 1, freeBytes, totalBytes);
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

const std::string PREAMBLE_1000 = RunStart("10,000,000", "1,000") +
                                  "Writing C:\\00000001.NM! .......... Free space 0 bytes\r\n";

TEST_F(RecordsTest, SmallFilesTakeTheFreeRecordsUntilTheyRunOut) {
    // Five free records: the fill's file takes one, four are left for small
    // files, and the fifth small file finds none.
    Volume(1000, 5, ONE_KIB_RECORD);
    EXPECT_EQ(Run(), EXIT_DONE);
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
    EXPECT_EQ(Run(), EXIT_DONE);
    std::vector<std::string> writes(40, "125/125");
    writes.insert(writes.end(), {"640/640", "640/640"});
    EXPECT_EQ(Writes(), writes);
    EXPECT_NE(fake::Output().find("Writing small work files . 2 files\r\nRestoring free space ..\r\n"), std::string::npos);
}

TEST_F(RecordsTest, AFullVolumeWithFreeRecordsGetsSmallFilesOnly) {
    // A dot for the first small file and for each thousand after it, on the
    // phase's line and in the restore.
    Volume(0, 2001, ONE_KIB_RECORD);
    EXPECT_EQ(Run(), EXIT_DONE);
    EXPECT_EQ(fake::Output(), RunStart("10,000,000", "0") +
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
    EXPECT_EQ(Run(), EXIT_STOPPED);
    EXPECT_EQ(fake::Output(), PREAMBLE_1000 + "Writing small work files .\r\n" + ABORTED +
                                  "Restoring free space ..\r\n"
                                  " Free space 1,000 bytes\r\n");
    EXPECT_EQ(Writes().size(), 1u + 3u);  // not one small file after the Escape
    EXPECT_TRUE(fake::FilesIn(u"C:\\").empty());
}

TEST_F(RecordsTest, ThePhaseGoesOnBeyondAHundredThousandFiles) {
    // A system volume has hundreds of thousands of free records.
    Volume(0, 120000, ONE_KIB_RECORD, 1000000000);
    EXPECT_EQ(Run(), EXIT_DONE);
    std::string dots(120, '.');
    EXPECT_EQ(fake::Output(), RunStart("1,000,000,000", "0") +
                                  "Writing small work files " + dots + " 120,000 files\r\n"
                                  "Restoring free space " + dots + "\r\n"
                                  " Free space 0 bytes\r\n");
    EXPECT_EQ(fake::FewestFreeRecords(), 0u);
    EXPECT_EQ(fake::FreeRecords(), 120000u);
}

TEST_F(RecordsTest, AVolumeThatNeverRefusesGetsOneSmallFileForEachKib) {
    Volume(0, 100005, ONE_KIB_RECORD, 100000);
    EXPECT_EQ(Run(), EXIT_DONE);
    EXPECT_EQ(fake::Output(), RunStart("100,000", "0") +
                                  "Writing small work files . 97 files\r\n"
                                  "Restoring free space .\r\n"
                                  " Free space 0 bytes\r\n");
    EXPECT_EQ(fake::FileWrites().size(), 97u);
    EXPECT_EQ(fake::FreeRecords(), 100005u);
}

// As ntfs-3g measured: a 4 KiB index block for 20 names, and a table that
// grows by 16 records of 1 KiB once its free records are used.
constexpr uint32_t NAMES_PER_BLOCK = 20;
constexpr uint64_t INDEX_BLOCK = 4096;
constexpr uint32_t TABLE_STEP = 16;
constexpr uint64_t RECORD_BYTES = 1024;
constexpr uint64_t ROOM_STEP = 1048576;

class IndexAndTable : public RecordsTest {
protected:
    // `freeBytes` for the fill and a root whose index block is full: the
    // fill's work file takes a new one, which has room for 19 more names.
    static void Volume(uint64_t freeBytes, uint64_t freeRecords) {
        RecordsTest::Volume(freeBytes, freeRecords, ONE_KIB_RECORD, 100000000);
        for (char16_t name = u'a'; name < u'a' + NAMES_PER_BLOCK; ++name)
            fake::AddFile(u"C:\\kept-" + std::u16string(1, name), 0);
        fake::SetFolderIndex(NAMES_PER_BLOCK, INDEX_BLOCK);
        fake::SetTableGrowth(TABLE_STEP, RECORD_BYTES);
    }
};

TEST_F(IndexAndTable, AWholeRunUsesEveryFreeRecordAndStopsAsTheTableGrows) {
    // 6,000 free records need 300 index blocks, 1.2 MB: more than one step
    // of room.
    Volume(3000000, 6000);
    EXPECT_EQ(Run(), EXIT_DONE);
    EXPECT_EQ(fake::FewestFreeRecords(), 0u);
    // The phase ends at the table's second step: the first can come while
    // free records are left, as ntfs-3g grows it.
    EXPECT_EQ(fake::TableGrowth(), 2 * TABLE_STEP);
    EXPECT_LE(fake::TableGrowth() * RECORD_BYTES, ROOM_STEP);
    // The fill's file took one record; every small file took one, and the
    // last one the table's second step.
    EXPECT_NE(fake::Output().find(" 6,016 files\r\n"), std::string::npos) << fake::Output();
    EXPECT_EQ(fake::FilesIn(u"C:\\").size(), NAMES_PER_BLOCK);  // the kept files only
}

TEST_F(IndexAndTable, TheRoomComesOnlyFromTheRunsOwnFile) {
    Volume(3000000, 6000);
    // Once the fill is done, the work file it holds open is removed and
    // another program's file of the same size takes its name.
    uint64_t othersSize = 0;
    fake::SetFileWriteHook([&othersSize](const fake::FileWrite& write) {
        if (othersSize == 0 && write.size == ONE_KIB_RECORD) {
            othersSize = fake::FileSize(u"C:\\00000001.NM!");
            fake::RemoveEntry(u"C:\\00000001.NM!");
            fake::AddFile(u"C:\\00000001.NM!", othersSize);
        }
    });
    // The restore leaves another's file where it is, and names it.
    EXPECT_EQ(Run(), EXIT_WORK_FILES_PRESENT);
    ASSERT_GT(othersSize, 0u);
    EXPECT_EQ(fake::FileSize(u"C:\\00000001.NM!"), othersSize);
    // Without room, only the names the index had room for.
    EXPECT_NE(fake::Output().find("Writing small work files . 19 files\r\n"), std::string::npos) << fake::Output();
    EXPECT_EQ(fake::TableGrowth(), 0u);
}

TEST_F(IndexAndTable, ASmallFileRefusedForWantOfRoomIsGivenRoomAndThePhaseGoesOn) {
    Volume(3000000, 300);
    // The 20th small file's name needs a new block of the index. Right
    // before it is made, another program takes every free byte, so that it
    // is refused; the phase then gives room from the fill's last work file
    // and goes on rather than stopping there.
    int smallFiles = 0;
    bool takeAtTheNextOpen = false;
    fake::SetFileWriteHook([&](const fake::FileWrite& write) {
        if (write.size == ONE_KIB_RECORD && ++smallFiles == 19) takeAtTheNextOpen = true;
    });
    fake::SetAfterCallHook([&](const char* function) {
        if (!takeAtTheNextOpen || std::string(function) != "CreateFileW") return;
        takeAtTheNextOpen = false;
        fake::AddFile(u"C:\\other", fake::FreeClusters());
    });
    EXPECT_EQ(Run(), EXIT_DONE);
    fake::SetAfterCallHook(nullptr);
    EXPECT_EQ(fake::FewestFreeRecords(), 0u);
    EXPECT_GT(smallFiles, 19);
    EXPECT_EQ(fake::FilesIn(u"C:\\").size(), NAMES_PER_BLOCK + 1);  // the kept files and the other program's
}

TEST_F(RecordsTest, ANameTakenDuringThePhaseEndsTheRunAsInTheFill) {
    Volume(1000, 10, ONE_KIB_RECORD);
    int smallFiles = 0;
    fake::SetFileWriteHook([&smallFiles](const fake::FileWrite& write) {
        if (write.written == ONE_KIB_RECORD && ++smallFiles == 2) fake::AddFile(u"C:\\00000004.NM!", 5);
    });
    EXPECT_EQ(Run(), EXIT_WORK_FILES_PRESENT);
    EXPECT_EQ(fake::Output(), PREAMBLE_1000 +
                                  "Writing small work files . 2 files\r\n"
                                  "Restoring free space ..\r\n"
                                  // The other program's file took 5 bytes of the room given back.
                                  " Free space 995 bytes\r\n"
                                  "Error: \"C:\\00000004.NM!\" was created by another program.\r\n");
    EXPECT_EQ(fake::FileSize(u"C:\\00000004.NM!"), 5u);
    EXPECT_EQ(fake::FilesIn(u"C:\\").size(), 1u);
}

TEST_F(RecordsTest, ARefusedSmallFileThatCannotBeDeletedIsLeftToTheRestore) {
    Volume(1000, 0, 0);  // no data in records: the small file is refused
    fake::FailCall("SetFileInformationByHandle", 1, ERROR_SHARING_VIOLATION);
    EXPECT_EQ(Run(), EXIT_DONE);
    EXPECT_NE(fake::Output().find("Restoring free space ..\r\n"), std::string::npos);
    EXPECT_TRUE(fake::FilesIn(u"C:\\").empty());
}

}  // namespace
