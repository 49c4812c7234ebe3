// Whole runs on a fake volume whose folders keep deleted names in their
// entry slots, as FAT and exFAT do: after a full fill, names of the run's
// own take every free slot of the target folder and are deleted again, so
// that no slot keeps a deleted file's name, and the folder does not grow.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/exit_codes.h"
#include "fake.h"
#include "program_output.h"
#include "whole_run.h"

namespace {

constexpr uint32_t SLOTS_PER_CLUSTER = 128;  // 32-byte entries in a 4 KiB cluster

const std::u16string ROOT = u"C:\\";

// The names a user deleted, between kept ones, in runs of slots of every
// length: a long name of 255 units (21 slots on FAT, 19 on exFAT), middling
// ones, an 8.3 name (one slot on FAT) and a lower-case short one.
const std::vector<std::u16string> DELETED = {
    std::u16string(251, u'L') + u".doc",
    u"letter-to-lawyer.docx",
    u"REPORT.TXT",
    std::u16string(100, u'm') + u".pdf",
    u"a.txt",
    u"PHOTO001.JPG",
    std::u16string(40, u'n') + u".zip",
};

struct FolderCase {
    const char* name;
    DWORD kind;
};
void PrintTo(const FolderCase& row, std::ostream* out) { *out << row.name; }

class FolderEntriesTest : public WholeRun, public testing::WithParamInterface<FolderCase> {
protected:
    // Each deleted name lies between two kept files, the way a folder in use
    // holds them; the last cluster's tail is never used.
    static void Folder(DWORD kind) {
        fake::SetVolume(1, 1, 100000, 1000000);
        fake::SetFolderSlots(kind, SLOTS_PER_CLUSTER);
        char16_t kept = u'a';
        for (const std::u16string& name : DELETED) {
            fake::AddSlotEntry(ROOT, u"keep" + std::u16string(1, kept++) + u".txt");
            fake::AddSlotEntry(ROOT, name);
        }
        fake::AddSlotEntry(ROOT, u"KEEPLAST.TXT");
        for (const std::u16string& name : DELETED) fake::DeleteSlotEntry(ROOT, name);
    }

    // The deleted names some free slot still holds that are not the run's.
    static std::vector<std::u16string> NamesLeft() {
        std::vector<std::u16string> left;
        for (const std::u16string& name : fake::DeletedNames(ROOT))
            if (name.size() < 4 || name.compare(name.size() - 4, 4, u".NM!") != 0) left.push_back(name);
        return left;
    }
};

TEST_P(FolderEntriesTest, AFullFillLeavesNoDeletedNameInTheFolder) {
    Folder(GetParam().kind);
    size_t slots = fake::FolderSlotCount(ROOT);
    ASSERT_EQ(NamesLeft().size(), DELETED.size());
    EXPECT_EQ(Run(u"C"), EXIT_DONE);
    EXPECT_EQ(NamesLeft(), std::vector<std::u16string>{});
    EXPECT_EQ(fake::FolderSlotCount(ROOT), slots) << "the folder grew";
    EXPECT_TRUE(fake::FilesIn(ROOT).empty());
    EXPECT_EQ(fake::FreeClusters(), 100000u);
    // The phase adds no line: the run reads as on any other volume.
    EXPECT_EQ(fake::Output(), RunStart("1,000,000", "100,000") +
                                  "Writing C:\\00000001.NM! .......... Free space 0 bytes\r\n"
                                  "Restoring free space .\r\n"
                                  " Free space 100,000 bytes\r\n");
}

TEST_P(FolderEntriesTest, AStoppedFillLeavesTheFolderAsItWas) {
    // Escape during the fill: the run was asked for an end, not for more work.
    Folder(GetParam().kind);
    fake::SetFileWriteHook([](const fake::FileWrite&) { fake::PushKey(VK_ESCAPE, 1); });
    EXPECT_EQ(Run(u"C"), EXIT_STOPPED);
    EXPECT_NE(fake::Output().find(expected::ABORTED), std::string::npos);
    EXPECT_EQ(NamesLeft().size(), DELETED.size());
}

TEST_P(FolderEntriesTest, ANameTakenByAnotherEndsThePhaseWithItsOwnDeleted) {
    Folder(GetParam().kind);
    // Another program's file at the phase's first name: the run's own go,
    // and the run ends as when a work file's name is taken.
    static const std::u16string taken = u"C:\\00000002" + std::u16string(243, u'0') + u".NM!";
    fake::SetFileWriteHook([](const fake::FileWrite&) {
        if (!fake::Exists(taken)) fake::AddFile(taken, 0);
    });
    EXPECT_EQ(Run(u"C"), EXIT_WORK_FILES_PRESENT);
    EXPECT_NE(fake::Output().find("was created by another program."), std::string::npos);
    EXPECT_EQ(fake::FilesIn(ROOT).size(), 1u);
    EXPECT_TRUE(fake::Exists(taken));
}

TEST_P(FolderEntriesTest, TheFolderGrowsByOneClusterAtMostWhereTheVolumeHasRoom) {
    // Another program frees clusters once the fill is done (at the record
    // phase's probe): a name with no run of slots could now take new ones.
    Folder(GetParam().kind);
    fake::AddFile(u"C:\\other.bin", 1000);
    fake::SetFileWriteHook([](const fake::FileWrite& write) {
        if (write.size == RECORD_PROBE && fake::Exists(u"C:\\other.bin")) fake::RemoveEntry(u"C:\\other.bin");
    });
    size_t slots = fake::FolderSlotCount(ROOT);
    EXPECT_EQ(Run(u"C"), EXIT_DONE);
    EXPECT_LE(fake::FolderSlotCount(ROOT), slots + SLOTS_PER_CLUSTER);
    EXPECT_TRUE(fake::FilesIn(ROOT).empty());
}

INSTANTIATE_TEST_SUITE_P(FatAndExfat, FolderEntriesTest,
                         testing::Values(FolderCase{"FAT", FOLDER_ENTRIES_FAT},
                                         FolderCase{"exFAT", FOLDER_ENTRIES_EXFAT}),
                         [](const testing::TestParamInfo<FolderCase>& row) { return std::string(row.param.name); });

}  // namespace
