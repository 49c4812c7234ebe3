// The target folder on the native backend: held by the argument as given,
// printed as the user's path made absolute, searched for work files of the
// user's own, and the run's own folder made and removed.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "held_folder.h"
#include "platform/folder.h"
#include "scratch.h"

namespace {

constexpr uid_t ANOTHER_USER = 65534;

// A scratch folder with "a/b/c" in it, made the current folder at "a"; the
// current folder is given back at the end.
class FolderTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        ASSERT_NE(getcwd(before_, sizeof before_), nullptr);
        base_ = scratch_.path();
        ASSERT_EQ(mkdir((base_ + "/a").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((base_ + "/a/b").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((base_ + "/a/b/c").c_str(), 0755), 0);
        ASSERT_EQ(chdir((base_ + "/a").c_str()), 0);
    }
    void TearDown() override {
        ReleaseTargetFolder(held_);
        ASSERT_EQ(chdir(before_), 0);
    }
    Folder Hold(const std::string& path) {
        HeldFolder result = HoldTargetFolder(path);
        held_ = result.folder;
        return result.folder;
    }
    static void MakeFile(const std::string& path) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0) << path;
        close(fd);
    }

    scratch::Folder scratch_;
    std::string base_;
    char before_[PATH_MAX];
    Folder held_{0};
};

// ---- HoldTargetFolder: the argument as given, relative to the current folder.

struct HoldRow {
    const char* name;
    const char* argument;  // "@" stands for the scratch folder's path
    Fault fault;
};
void PrintTo(const HoldRow& row, std::ostream* out) { *out << row.name; }

const HoldRow HOLD_ROWS[] = {
    {"CurrentFolder", ".", Fault::None},
    {"Subfolder", "b", Fault::None},
    {"SubfolderWithSlashes", "./b//c/", Fault::None},
    {"Parent", "..", Fault::None},
    {"Absolute", "@/a/b", Fault::None},
    {"LinkToAFolder", "link-to-b", Fault::None},
    {"Missing", "cache", Fault::NotFound},
    {"DriveLetterText", "c:", Fault::NotFound},
    {"AFile", "file", Fault::NotFound},
    {"AFileWithASlash", "file/", Fault::NotFound},
    {"BelowAFile", "file/x", Fault::NotFound},
    {"AFifo", "fifo", Fault::NotFound},
    {"DanglingLink", "dangling", Fault::NotFound},
    {"Empty", "", Fault::NotFound},
};

class HoldTable : public FolderTest, public testing::WithParamInterface<HoldRow> {};

TEST_P(HoldTable, HoldsWhatAFolderIsAtAndNothingElse) {
    ASSERT_EQ(symlink("b", "link-to-b"), 0);
    ASSERT_EQ(symlink("nowhere", "dangling"), 0);
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    MakeFile("file");
    std::string argument = GetParam().argument;
    if (!argument.empty() && argument[0] == '@') argument = base_ + argument.substr(1);
    HeldFolder result = HoldTargetFolder(argument);
    held_ = result.folder;
    EXPECT_STREQ(FaultName(result.fault), FaultName(GetParam().fault));
    EXPECT_EQ(native::FolderDescriptor(result.folder) >= 0, GetParam().fault == Fault::None);
}

INSTANTIATE_TEST_SUITE_P(Arguments, HoldTable, testing::ValuesIn(HOLD_ROWS),
                         [](const testing::TestParamInfo<HoldRow>& info) { return std::string(info.param.name); });

TEST_F(FolderTest, HoldingAnotherFolderLetsTheFirstGo) {
    Folder first = Hold("b");
    ASSERT_GE(native::FolderDescriptor(first), 0);
    Folder second = Hold("b/c");
    EXPECT_EQ(native::FolderDescriptor(first), -1);
    EXPECT_GE(native::FolderDescriptor(second), 0);
    ReleaseTargetFolder(second);
    EXPECT_EQ(native::FolderDescriptor(second), -1);
}

// ---- FolderDisplayText: absolute, "." and empty parts dropped, the real
// path where ".." is in it, one "/" at the end.

struct TextRow {
    const char* name;
    const char* argument;  // "@" stands for the scratch folder's path
    bool held;             // the argument leads to a folder
    const char* text;      // "@" likewise
};
void PrintTo(const TextRow& row, std::ostream* out) { *out << row.name; }

const TextRow TEXT_ROWS[] = {
    {"CurrentFolder", ".", true, "@/a/"},
    {"Subfolder", "b", true, "@/a/b/"},
    {"DotsAndDoubledSlashes", "./b//./c//", true, "@/a/b/c/"},
    {"Absolute", "@//a/./b/", true, "@/a/b/"},
    {"Parent", "..", true, "@/"},
    {"ParentInside", "b/../b/c/..", true, "@/a/b/"},
    // The link's target's parent, which no text before ".." names.
    {"ParentAfterALink", "link-to-c/..", true, "@/a/b/"},
    {"LinkKeptAsGiven", "link-to-c", true, "@/a/link-to-c/"},
    {"Root", "/", true, "/"},
    {"RootWithDots", "//./", true, "/"},
    {"NotFoundRelative", "cache", false, "@/a/cache/"},
    {"NotFoundWithParentKept", "x/../y", false, "@/a/x/../y/"},
    {"NotFoundBelowAParent", "../a/missing", false, "@/a/missing/"},
    {"NotFoundAfterALinksParent", "link-to-c/../missing//x", false, "@/a/b/missing/x/"},
    {"NotFoundAtAParentOfAFile", "file-here/..", false, "@/a/file-here/../"},
    {"NonUtf8Name", "b/\xff\xfe", true, "@/a/b/\xff\xfe/"},
};

class TextTable : public FolderTest, public testing::WithParamInterface<TextRow> {};

TEST_P(TextTable, TheArgumentMadeAbsolute) {
    ASSERT_EQ(symlink("b/c", "link-to-c"), 0);
    ASSERT_EQ(mkdir("b/\xff\xfe", 0755), 0);
    MakeFile("file-here");
    auto expand = [&](std::string text) { return !text.empty() && text[0] == '@' ? base_ + text.substr(1) : text; };
    std::string argument = expand(GetParam().argument);
    Folder folder = Hold(argument);
    ASSERT_EQ(native::FolderDescriptor(folder) >= 0, GetParam().held);
    FolderText shown = FolderDisplayText(folder, argument);
    EXPECT_STREQ(FaultName(shown.fault), "None");
    EXPECT_EQ(shown.text, expand(GetParam().text));
    EXPECT_TRUE(shown.exact);
}

INSTANTIATE_TEST_SUITE_P(Arguments, TextTable, testing::ValuesIn(TEXT_ROWS),
                         [](const testing::TestParamInfo<TextRow>& info) { return std::string(info.param.name); });

// qemu-user answers getcwd itself, and for no path longer than a page.
#ifndef NULLMARK_UNDER_QEMU
// Deeper than the system gives a descriptor's path for (a page): the text
// of a ".." argument is still the folder's own path.
TEST_F(FolderTest, AFolderDeeperThanAPageIsNamedThroughItsParents) {
    const std::string part(200, 'd');
    std::string deep = base_ + "/a";
    for (int level = 0; level < 25; ++level) {
        ASSERT_EQ(mkdir(part.c_str(), 0755), 0);
        ASSERT_EQ(chdir(part.c_str()), 0);
        deep += "/" + part;
    }
    ASSERT_EQ(mkdir("x", 0755), 0);
    ASSERT_GT(deep.size(), 4096u);
    Folder folder = Hold("x/..");
    ASSERT_GE(native::FolderDescriptor(folder), 0);
    FolderText shown = FolderDisplayText(folder, "x/..");
    EXPECT_STREQ(FaultName(shown.fault), "None");
    EXPECT_EQ(shown.text, deep + "/");
    EXPECT_EQ(FolderDisplayText(folder, ".").text, deep + "/") << "getcwd gives it whole";
    // Removed from below, as no path reaches that far.
    ReleaseTargetFolder(folder);
    EXPECT_EQ(rmdir("x"), 0);
    for (int level = 0; level < 25; ++level) {
        ASSERT_EQ(chdir(".."), 0);
        EXPECT_EQ(rmdir(part.c_str()), 0);
    }
}
#endif

TEST_F(FolderTest, NoTextWhereTheCurrentFolderIsGone) {
    ASSERT_EQ(chdir("b/c"), 0);
    ASSERT_EQ(rmdir((base_ + "/a/b/c").c_str()), 0);
    FolderText shown = FolderDisplayText(Folder{0}, "x");
    EXPECT_STREQ(FaultName(shown.fault), "NotFound");
    EXPECT_TRUE(shown.text.empty());
}

// The work files' paths lead to the held folder by the texts it is known
// by, and nowhere else.
TEST_F(FolderTest, APathLeadsIntoTheHeldFolderOnlyByItsOwnTexts) {
    Folder folder = Hold("b");
    std::string shown = FolderDisplayText(folder, "b").text;
    native::PlaceInFolder place;
    ASSERT_TRUE(native::PlaceOf(shown + "00000001.NM!", place));
    EXPECT_EQ(place.folder, native::FolderDescriptor(folder));
    EXPECT_EQ(place.name, "00000001.NM!");
    EXPECT_TRUE(native::PlaceOf("b/00000002.NM!", place));
    EXPECT_EQ(place.name, "00000002.NM!");
    for (const std::string& path : {shown, shown + "..", shown + "c/00000001.NM!", std::string("c/00000001.NM!"),
                                    base_ + "/a/00000001.NM!", std::string("00000001.NM!")})
        EXPECT_FALSE(native::PlaceOf(path, place)) << path;
}

// ---- AnyWorkFileThere: every entry of the user's own whose name matches.

struct EntryRow {
    const char* name;
    bool (*plant)();  // makes the entry in the current folder
    bool counts;
};
void PrintTo(const EntryRow& row, std::ostream* out) { *out << row.name; }

bool MadeFile(const char* name) {
    int fd = open(name, O_WRONLY | O_CREAT, 0600);
    return fd >= 0 && close(fd) == 0;
}
bool PlantFile() { return MadeFile("00000001.NM!"); }
bool PlantLowerCase() { return MadeFile("00000007.nm!"); }
bool PlantHidden() { return MadeFile(".x.NM!"); }
bool PlantRunFolder() { return mkdir("nullmark-0123ABCD.NM!", 0700) == 0; }
bool PlantDanglingLink() { return symlink("nowhere", "00000002.NM!") == 0; }
bool PlantFifo() { return mkfifo("00000003.NM!", 0600) == 0; }
bool PlantOther() { return MadeFile("notes.NM!.txt"); }
bool PlantAnotherUsersFile() {
    return MadeFile("00000004.NM!") && chown("00000004.NM!", ANOTHER_USER, ANOTHER_USER) == 0;
}
// A link another user planted, at our own file: theirs, whoever owns its target.
bool PlantAnotherUsersLink() {
    return MadeFile("mine") && symlink("mine", "00000005.NM!") == 0 &&
           lchown("00000005.NM!", ANOTHER_USER, ANOTHER_USER) == 0;
}
bool PlantNothing() { return true; }

const EntryRow ENTRY_ROWS[] = {
    {"Empty", PlantNothing, false},
    {"WorkFile", PlantFile, true},
    {"LowerCaseEnding", PlantLowerCase, true},
    {"HiddenFile", PlantHidden, true},
    {"RunFolderLeftBehind", PlantRunFolder, true},
    {"DanglingLink", PlantDanglingLink, true},
    {"Fifo", PlantFifo, true},
    {"NoMatch", PlantOther, false},
    {"AnotherUsersFile", PlantAnotherUsersFile, false},
    {"AnotherUsersLinkToOurFile", PlantAnotherUsersLink, false},
};

class EntryTable : public FolderTest, public testing::WithParamInterface<EntryRow> {};

TEST_P(EntryTable, CountsTheUsersOwnMatchingEntries) {
    if (geteuid() != 0 && (GetParam().plant == PlantAnotherUsersFile || GetParam().plant == PlantAnotherUsersLink))
        GTEST_SKIP() << "giving a file to another user needs root";
    ASSERT_TRUE(GetParam().plant());
    Folder folder = Hold(".");
    EntriesFound found = AnyWorkFileThere(folder, "*.NM!");
    EXPECT_STREQ(FaultName(found.fault), "None");
    EXPECT_EQ(found.any, GetParam().counts);
}

INSTANTIATE_TEST_SUITE_P(Entries, EntryTable, testing::ValuesIn(ENTRY_ROWS),
                         [](const testing::TestParamInfo<EntryRow>& info) { return std::string(info.param.name); });

// The search reads the held folder, whatever became of its name, and twice
// in a row from its start.
TEST_F(FolderTest, TheSearchReadsTheHeldFolderAfterItsRename) {
    Folder folder = Hold("b");
    ASSERT_EQ(rename("b", "moved"), 0);
    ASSERT_EQ(mkdir("b", 0755), 0);
    close(open("b/00000001.NM!", O_WRONLY | O_CREAT, 0600));
    EXPECT_FALSE(AnyWorkFileThere(folder, "*.NM!").any);
    close(open("moved/00000009.NM!", O_WRONLY | O_CREAT, 0600));
    EXPECT_TRUE(AnyWorkFileThere(folder, "*.NM!").any);
    EXPECT_TRUE(AnyWorkFileThere(folder, "*.NM!").any);
}

// ---- MakeRunFolder and RemoveRunFolder.

std::string RunFolderName(const std::string& in) {
    std::string found;
    DIR* folder = opendir(in.c_str());
    while (struct dirent* entry = folder ? readdir(folder) : nullptr)
        if (std::string(entry->d_name).rfind("nullmark-", 0) == 0) found = entry->d_name;
    if (folder) closedir(folder);
    return found;
}

TEST_F(FolderTest, TheRunFolderIsTheOwnersAloneEvenUnderUmaskZero) {
    mode_t before = umask(0);
    Folder folder = Hold("b");
    Fault made = MakeRunFolder(folder);
    umask(before);
    ASSERT_STREQ(FaultName(made), "None");
    std::string name = RunFolderName("b");
    ASSERT_EQ(name.size(), std::string("nullmark-01234567.NM!").size()) << name;
    struct stat status;
    ASSERT_EQ(lstat(("b/" + name).c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_STREQ(FaultName(MakeRunFolder(folder)), "None");
    EXPECT_EQ(RunFolderName("b"), name) << "a second make keeps the one folder";
    EXPECT_STREQ(FaultName(RemoveRunFolder(folder)), "None");
    EXPECT_EQ(RunFolderName("b"), "");
    EXPECT_TRUE(LeftBehindEntries(folder).empty());
}

TEST_F(FolderTest, ARunFolderSomethingWasPutIntoStaysAndIsNamed) {
    Folder folder = Hold("b");
    ASSERT_STREQ(FaultName(MakeRunFolder(folder)), "None");
    std::string name = RunFolderName("b");
    MakeFile("b/" + name + "/intruder");
    EXPECT_STRNE(FaultName(RemoveRunFolder(folder)), "None");
    struct stat status;
    EXPECT_EQ(stat(("b/" + name + "/intruder").c_str(), &status), 0) << "the intruder's file is kept";
    std::vector<LeftBehindEntry> left = LeftBehindEntries(folder);
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(left.back().path, name);
    EXPECT_EQ(left.back().formerName, "");
    ASSERT_EQ(unlink(("b/" + name + "/intruder").c_str()), 0);
    ASSERT_EQ(rmdir(("b/" + name).c_str()), 0);
}

// A folder another put in the run folder's place is theirs: not removed,
// not named.
TEST_F(FolderTest, AFolderPutInTheRunFoldersPlaceIsLeftAlone) {
    Folder folder = Hold("b");
    ASSERT_STREQ(FaultName(MakeRunFolder(folder)), "None");
    std::string name = RunFolderName("b");
    size_t namedBefore = LeftBehindEntries(folder).size();
    ASSERT_EQ(rename(("b/" + name).c_str(), "aside"), 0);
    ASSERT_EQ(mkdir(("b/" + name).c_str(), 0755), 0);
    EXPECT_STREQ(FaultName(RemoveRunFolder(folder)), "NotFound");
    struct stat status;
    EXPECT_EQ(stat(("b/" + name).c_str(), &status), 0);
    EXPECT_EQ(LeftBehindEntries(folder).size(), namedBefore);
}

TEST_F(FolderTest, TheReleaseRemovesARunFolderStillThere) {
    Folder folder = Hold("b");
    ASSERT_STREQ(FaultName(MakeRunFolder(folder)), "None");
    ASSERT_NE(RunFolderName("b"), "");
    ReleaseTargetFolder(folder);
    EXPECT_EQ(RunFolderName("b"), "");
}

}  // namespace
