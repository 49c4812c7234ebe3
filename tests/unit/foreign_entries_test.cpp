// Whole runs on the fake where someone else has a hand in the folder: entries
// at work-file names before the run, a name taken during the fill, the
// folder held against removal, names with control characters. Each checks
// the exact output and what is left on the volume.
#include <string>
#include <vector>

#include "program_output.h"
#include "whole_run.h"

namespace {

using expected::BANNER;
using expected::PRESS_ESCAPE;

constexpr char REFUSAL[] =
    "Error: Found existing work files. Is an active wipe happening?\r\n"
    "       Erase the \"C:\\*.NM!\" files if Nullmark is not running.\r\n";

class ForeignEntries : public WholeRun {};

struct EntryCase {
    const char* label;
    const char16_t* name;
    bool folder;
    DWORD attributes;
};

class EntryAtAWorkFileName : public ForeignEntries, public testing::WithParamInterface<EntryCase> {};

// Passed over, a hidden work file used to be opened and emptied, and a folder
// ended the fill where it stood.
TEST_P(EntryAtAWorkFileName, RefusesTheRunAndIsLeftAsItIs) {
    const EntryCase& row = GetParam();
    SmallVolume(10000);
    if (row.folder) {
        fake::AddFolder(row.name);
        fake::SetAttributes(row.name, row.attributes);
    } else {
        fake::AddFile(row.name, 5, row.attributes);
    }
    int opensBefore = fake::CallCount("CreateFileW");
    EXPECT_EQ(Run(u"C"), EXIT_WORK_FILES_PRESENT);
    EXPECT_EQ(fake::Output(), std::string(BANNER) + REFUSAL);
    EXPECT_EQ(fake::CallCount("CreateFileW") - opensBefore, 1);  // the folder's hold, no more
    EXPECT_TRUE(fake::Exists(row.name));
    if (!row.folder) {
        EXPECT_EQ(fake::FileSize(row.name), 5u);
    }
    EXPECT_TRUE(fake::HeldFolders().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Entries, EntryAtAWorkFileName,
    testing::Values(EntryCase{"Hidden", u"C:\\00000001.NM!", false, FILE_ATTRIBUTE_HIDDEN},
                    EntryCase{"System", u"C:\\00000003.NM!", false, FILE_ATTRIBUTE_SYSTEM},
                    EntryCase{"HiddenSystemReadOnly", u"C:\\00000001.NM!", false,
                              FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY},
                    EntryCase{"Folder", u"C:\\00000002.NM!", true, FILE_ATTRIBUTE_DIRECTORY},
                    EntryCase{"HiddenFolder", u"C:\\00000002.NM!", true, FILE_ATTRIBUTE_HIDDEN},
                    EntryCase{"OtherName", u"C:\\notes.nm!", false, FILE_ATTRIBUTE_ARCHIVE}),
    [](const testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.label); });

struct OwnerCase {
    const char* label;
    std::vector<const char16_t*> anotherUsers;  // entries of another user's, made before the run
    const char16_t* own;                         // an entry of the user's own, or null
    int32_t exitCode;
    std::string output;
};

class EntriesOfAnotherUser : public ForeignEntries, public testing::WithParamInterface<OwnerCase> {};

// Only the user's own entries are work files a run of theirs can have left:
// another user's, at any name the pattern matches, refuse nothing and are
// left as they are; one at a work file's name ends the fill there, as a name
// taken during the fill does. The user's own entry refuses the run even
// after another's match.
TEST_P(EntriesOfAnotherUser, RefuseNothingAndAreLeftAsTheyAre) {
    const OwnerCase& row = GetParam();
    SmallVolume(1000);
    for (const char16_t* name : row.anotherUsers) {
        fake::AddFile(name, 0, FILE_ATTRIBUTE_HIDDEN);
        fake::GiveToAnotherUser(name);
    }
    if (row.own != nullptr) fake::AddFile(row.own, 0);
    EXPECT_EQ(Run(u"C"), row.exitCode);
    EXPECT_EQ(fake::Output(), row.output);
    for (const char16_t* name : row.anotherUsers) {
        EXPECT_TRUE(fake::Exists(name)) << ToAnsi(name);
    }
    if (row.own != nullptr) {
        EXPECT_TRUE(fake::Exists(row.own));
    }
}

const std::string WIPED = RunStart("100,000", "1,000") +
                          "Writing C:\\00000001.NM! .......... Free space 0 bytes\r\n"
                          "Restoring free space .\r\n"
                          " Free space 1,000 bytes\r\n";

INSTANTIATE_TEST_SUITE_P(
    Owners, EntriesOfAnotherUser,
    testing::Values(
        OwnerCase{"OtherNames", {u"C:\\.x.nm!", u"C:\\notes.NM!", u"C:\\nullmark-0000ABCD.NM!"}, nullptr, 0, WIPED},
        OwnerCase{"FirstWorkFileName",
                  {u"C:\\00000001.NM!"},
                  nullptr,
                  2,
                  RunStart("100,000", "1,000") +
                      "Writing C:\\00000001.NM! \r\n"
                      "Restoring free space \r\n"
                      " Free space 1,000 bytes\r\n"
                      "Error: \"C:\\00000001.NM!\" was created by another program.\r\n"},
        OwnerCase{"BesideTheUsersOwn", {u"C:\\.x.nm!"}, u"C:\\00000002.NM!", 2, std::string(BANNER) + REFUSAL}),
    [](const testing::TestParamInfo<OwnerCase>& info) { return std::string(info.param.label); });

// Another program makes work file 2 while file 1 is written: the fill ends
// there, the run deletes its own file 1 and leaves file 2 alone.
TEST_F(ForeignEntries, ANameTakenDuringTheFillEndsItWithExitCode2) {
    SmallVolume(1000);
    fake::SetFileWriteHook([](const fake::FileWrite& write) {
        if (write.path != u"C:\\00000001.NM!") return;
        fake::AddFile(u"C:\\00000002.NM!", 7, FILE_ATTRIBUTE_HIDDEN);
        fake::SetPhantomFreeClusters(500);  // so that the fill goes on to file 2
    });
    EXPECT_EQ(Run(u"C"), EXIT_WORK_FILES_PRESENT);
    EXPECT_EQ(fake::Output(), RunStart("100,000", "1,000") +
                                  "Writing C:\\00000001.NM! .......... Free space 500 bytes\r\n"
                                  "Writing C:\\00000002.NM! \r\n"
                                  "Restoring free space .\r\n"
                                  " Free space 1,500 bytes\r\n"
                                  "Error: \"C:\\00000002.NM!\" was created by another program.\r\n");
    EXPECT_FALSE(fake::Exists(u"C:\\00000001.NM!"));
    EXPECT_EQ(fake::FileSize(u"C:\\00000002.NM!"), 7u);
    EXPECT_EQ(fake::FileWrites().size(), 1u);
}

// Even the first name taken: nothing was written, but it is the taken name
// that ended the fill, and its code that the run ends with.
TEST_F(ForeignEntries, TheFirstNameTakenIsNoWriteFailure) {
    SmallVolume(1000);
    fake::FailCall("CreateFileW", 2, ERROR_FILE_EXISTS);  // the first is the folder's hold
    EXPECT_EQ(Run(u"C"), EXIT_WORK_FILES_PRESENT);
    EXPECT_EQ(fake::Output(), RunStart("100,000", "1,000") +
                                  "Writing C:\\00000001.NM! \r\n"
                                  "Restoring free space \r\n"
                                  " Free space 1,000 bytes\r\n"
                                  "Error: \"C:\\00000001.NM!\" was created by another program.\r\n");
    EXPECT_TRUE(fake::FileWrites().empty());
}

// A work file whose open fails for another reason is not the run's either:
// whatever stands at that name afterwards is not deleted.
TEST_F(ForeignEntries, ANameWhoseOpenFailedIsNotRestored) {
    SmallVolume(1000);
    fake::FailCall("CreateFileW", 2, ERROR_ACCESS_DENIED);
    fake::SetAfterCallHook([](const char* function) {
        if (std::string(function) == "GetDiskFreeSpaceExW" && fake::CallCount("CreateFileW") == 2 &&
            !fake::Exists(u"C:\\00000001.NM!"))
            fake::AddFile(u"C:\\00000001.NM!", 3);
    });
    EXPECT_EQ(Run(u"C"), EXIT_NOT_WIPED);
    fake::SetAfterCallHook(nullptr);
    EXPECT_NE(fake::Output().find("Restoring free space \r\n"), std::string::npos);
    EXPECT_EQ(fake::FileSize(u"C:\\00000001.NM!"), 3u);
}

struct RefusedOpenCase {
    const char* label;
    DWORD code;
    int32_t exitCode;
    const char* lastLines;
};

class ARefusedSecondFile : public ForeignEntries, public testing::WithParamInterface<RefusedOpenCase> {};

// The volume still reports room when work file 2 cannot be made: a volume
// that has no room for a file after all ends the fill as a full one does;
// any other refusal (the folder removed, made read-only) leaves free space
// unwiped, and the run must say so. The file never made has no line.
TEST_P(ARefusedSecondFile, EndsTheFillByItsReason) {
    const RefusedOpenCase& row = GetParam();
    SmallVolume(1000);
    fake::SetPhantomFreeClusters(500);
    fake::FailCall("CreateFileW", 3, row.code);  // the folder's hold, work file 1, work file 2
    EXPECT_EQ(Run(u"C"), row.exitCode);
    EXPECT_EQ(fake::Output(), RunStart("100,000", "1,500") +
                                  "Writing C:\\00000001.NM! .......... Free space 500 bytes\r\n"
                                  "Restoring free space .\r\n"
                                  " Free space 1,500 bytes\r\n" +
                                  row.lastLines);
    EXPECT_TRUE(fake::FilesIn(u"C:\\").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ARefusedSecondFile,
    testing::Values(RefusedOpenCase{"DiskFull", ERROR_DISK_FULL, EXIT_DONE, ""},
                    RefusedOpenCase{"PathNotFound", ERROR_PATH_NOT_FOUND, EXIT_NOT_WIPED,
                                    "Error: Could not write work files in \"C:\\\".\r\n"},
                    RefusedOpenCase{"AccessDenied", ERROR_ACCESS_DENIED, EXIT_NOT_WIPED,
                                    "Error: Could not write work files in \"C:\\\".\r\n"}),
    [](const testing::TestParamInfo<RefusedOpenCase>& info) { return std::string(info.param.label); });

TEST_F(ForeignEntries, TheFolderIsHeldForTheWholeRun) {
    SmallVolume(1000);
    fake::AddFolder(u"C:\\Work");
    fake::SetCurrentDirectory(u"C:\\Work");
    bool removed = true;
    fake::SetFileWriteHook([&](const fake::FileWrite&) {
        EXPECT_EQ(fake::HeldFolders(), std::vector<std::u16string>{u"C:\\WORK"});
        removed = fake::RemoveEntry(u"C:\\Work");
    });
    EXPECT_EQ(Run(u"."), EXIT_DONE);
    fake::SetFileWriteHook(nullptr);
    EXPECT_FALSE(removed);
    EXPECT_TRUE(fake::HeldFolders().empty());
    EXPECT_TRUE(fake::FilesIn(u"C:\\Work").empty());
    EXPECT_TRUE(fake::RemoveEntry(u"C:\\Work"));  // released at the end
}

TEST_F(ForeignEntries, AFolderThatCannotBeHeldIsNotFound) {
    SmallVolume(1000);
    fake::FailCall("CreateFileW", 1, ERROR_SHARING_VIOLATION);
    EXPECT_EQ(Run(u"C"), EXIT_FOLDER_NOT_FOUND);
    EXPECT_EQ(fake::Output(), std::string(BANNER) + "Not found: \"C:\\\"\r\n");
    EXPECT_TRUE(fake::FileWrites().empty());
}

// The terminal is never handed a control character from a name; the work
// still happens in the folder of that name.
TEST_F(ForeignEntries, ControlCharactersInTheFolderNameAreShownAsQuestionMarks) {
    SmallVolume(1000);
    const std::u16string folder = u"C:\\T\u001b]0;PWNED\u0007\u001b[31mRED\nX\u007f\u0081";
    fake::AddFolder(folder);
    fake::SetCurrentDirectory(folder);
    EXPECT_EQ(Run(u"."), EXIT_DONE);
    const std::string shown = "C:\\T?]0;PWNED??[31mRED?X??\\";
    EXPECT_EQ(fake::Output(), std::string(BANNER) + PRESS_ESCAPE +
                                  "Size of " + shown + " 100,000 bytes\r\n"
                                  " Free space 1,000 bytes\r\n"
                                  "Writing " + shown + "00000001.NM! .......... Free space 0 bytes\r\n"
                                  "Restoring free space .\r\n"
                                  " Free space 1,000 bytes\r\n");
    ASSERT_EQ(fake::FileWrites().size(), 2u);  // and the small work file after the fill
    EXPECT_EQ(fake::FileWrites()[0].path, u"C:\\T\u001b]0;PWNED\u0007\u001b[31MRED\nX\u007f\u0081\\00000001.NM!");
}

}  // namespace
