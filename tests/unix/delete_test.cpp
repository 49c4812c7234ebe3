// The delete of the run's own file on the native backend: the file at the
// name goes only when it is the very file the run created there, on real
// folders and on volumes the test makes itself.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "held_folder.h"
#include "identity.h"
#include "platform/folder.h"
#include "platform/volume.h"
#include "platform/work_file.h"
#include "scratch.h"

namespace {

constexpr const char* NAME = "00000001.NM!";

bool Exists(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

std::string Contents(const std::string& path) {
    std::string bytes;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    struct stat status;
    if (fd >= 0 && (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))) {
        close(fd);
        fd = -1;
    }
    if (fd < 0) return "<none>";
    char buffer[256];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, size_t(n));
    close(fd);
    return bytes;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    bool written = fd >= 0 && write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    return fd >= 0 && close(fd) == 0 && written;
}

// A file made new at the path, as the run makes its work files, and its
// identity as the create reads it.
FileIdentity MakeOwnFile(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return FileIdentity{false, 0, 0};
    FileIdentity identity = native::IdentityOf(fd);
    if (write(fd, "zeros", 5) != 5) identity.known = false;
    close(fd);
    return identity;
}

// The names in a folder but "." and "..".
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    DIR* entries = opendir(folder.c_str());
    while (struct dirent* entry = entries ? readdir(entries) : nullptr) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    if (entries) closedir(entries);
    return names;
}

std::string RunFolderIn(const std::string& folder) {
    for (const std::string& name : Names(folder))
        if (name.rfind("nullmark-", 0) == 0) return name;
    return "";
}

// The target folder "t" in a scratch folder, held, with the run folder made.
class DeleteTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        folder_ = scratch_.path() + "/t";
        ASSERT_EQ(mkdir(folder_.c_str(), 0755), 0);
        held_ = HoldTargetFolder(folder_ + "/").folder;
        ASSERT_GE(native::FolderDescriptor(held_), 0);
        shown_ = FolderDisplayText(held_, folder_).text;
        ASSERT_EQ(shown_, folder_ + "/");
        ASSERT_STREQ(FaultName(MakeRunFolder(held_)), "None");
    }
    void TearDown() override { ReleaseTargetFolder(held_); }

    std::string At(const std::string& name) const { return folder_ + "/" + name; }
    DeleteOutcome Delete(const std::string& name, const FileIdentity* own) {
        return DeleteOwnWorkFile(shown_ + name, own);
    }

    scratch::Folder scratch_;
    std::string folder_, shown_;
    Folder held_{0};
};

// ---- What is at the name, and what becomes of it.

struct Scene {
    bool recorded = true;       // the run made a file at the name
    FileIdentity own{false, 0, 0};
    std::string kept;           // what must still be at the name after the delete
};

struct DeleteRow {
    const char* name;
    bool (*stage)(const std::string& path, Scene& scene);
    DeleteOutcome outcome;
};
void PrintTo(const DeleteRow& row, std::ostream* out) { *out << row.name; }

bool Nothing(const std::string&, Scene&) { return true; }
bool OurFile(const std::string& path, Scene& scene) {
    scene.own = MakeOwnFile(path);
    return scene.own.known;
}
bool UnrecordedFile(const std::string& path, Scene& scene) {
    scene.recorded = false;
    scene.kept = "someone's";
    return WriteFile(path, scene.kept);
}
bool NothingUnrecorded(const std::string&, Scene& scene) {
    scene.recorded = false;
    return true;
}
// Another program deletes the work file and puts its own at the name.
bool Replaced(const std::string& path, Scene& scene) {
    scene.own = MakeOwnFile(path);
    scene.kept = "not the run's";
    return unlink(path.c_str()) == 0 && WriteFile(path, scene.kept);
}
// The work file moved aside, and a link to it at its name.
bool LinkToOurFile(const std::string& path, Scene& scene) {
    scene.own = MakeOwnFile(path);
    scene.kept = "<none>";  // a link is not followed: Contents reads nothing
    return rename(path.c_str(), (path + ".aside").c_str()) == 0 && symlink((path + ".aside").c_str(), path.c_str()) == 0;
}
bool FolderAtName(const std::string& path, Scene& scene) {
    scene.own = MakeOwnFile(path);
    scene.kept = "<none>";
    return unlink(path.c_str()) == 0 && mkdir(path.c_str(), 0755) == 0;
}
bool FifoAtName(const std::string& path, Scene& scene) {
    scene.own = MakeOwnFile(path);
    scene.kept = "<none>";
    return unlink(path.c_str()) == 0 && mkfifo(path.c_str(), 0600) == 0;
}
// The create could not read the file's identity: never taken for ours.
bool IdentityUnread(const std::string& path, Scene& scene) {
    scene.own = MakeOwnFile(path);
    scene.own.known = false;
    scene.kept = "zeros";
    return true;
}

const DeleteRow DELETE_ROWS[] = {
    {"NothingAtTheName", Nothing, DeleteOutcome::Gone},
    {"TheRunsOwnFile", OurFile, DeleteOutcome::Deleted},
    {"AFileTheRunNeverMade", UnrecordedFile, DeleteOutcome::NotOurs},
    {"NothingWhereTheRunMadeNothing", NothingUnrecorded, DeleteOutcome::Gone},
    {"ReplacedByAnotherFile", Replaced, DeleteOutcome::NotOurs},
    {"ALinkToTheRunsFile", LinkToOurFile, DeleteOutcome::NotOurs},
    {"AFolderAtTheName", FolderAtName, DeleteOutcome::NotOurs},
    {"AFifoAtTheName", FifoAtName, DeleteOutcome::NotOurs},
    {"IdentityUnread", IdentityUnread, DeleteOutcome::Left},
};

class DeleteTable : public DeleteTest, public testing::WithParamInterface<DeleteRow> {};

TEST_P(DeleteTable, OnlyTheRunsOwnFileGoes) {
    Scene scene;
    ASSERT_TRUE(GetParam().stage(At(NAME), scene));
    DeleteOutcome outcome = Delete(NAME, scene.recorded ? &scene.own : nullptr);
    EXPECT_EQ(int(outcome), int(GetParam().outcome));
    if (GetParam().outcome == DeleteOutcome::Deleted || GetParam().outcome == DeleteOutcome::Gone) {
        EXPECT_FALSE(Exists(At(NAME)));
    } else {
        EXPECT_TRUE(Exists(At(NAME))) << "another's entry, or the run's file unaccounted for, is kept";
        EXPECT_EQ(Contents(At(NAME)), scene.kept);
    }
    if (GetParam().stage == LinkToOurFile) {
        EXPECT_EQ(Contents(At(NAME) + ".aside"), "zeros");
    }
    // Nothing stays in the run folder, and nothing is named.
    std::string run = RunFolderIn(folder_);
    ASSERT_NE(run, "");
    EXPECT_TRUE(Names(At(run)).empty());
    EXPECT_TRUE(LeftBehindEntries(held_).empty());
}

INSTANTIATE_TEST_SUITE_P(AtTheName, DeleteTable, testing::ValuesIn(DELETE_ROWS),
                         [](const testing::TestParamInfo<DeleteRow>& info) { return std::string(info.param.name); });

// Another user, in a folder everyone may write to (sticky, as /tmp), puts a
// file of theirs at a work file's name once the work file is gone: theirs
// is kept whatever its name.
TEST_F(DeleteTest, AnotherUsersFileAtTheNameIsKept) {
    SCRATCH_NEED_ROOT();
    ASSERT_EQ(chmod(scratch_.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(folder_.c_str(), 01777), 0);
    FileIdentity own = MakeOwnFile(At(NAME));
    ASSERT_EQ(unlink(At(NAME).c_str()), 0);
    std::string plant = "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c 'echo theirs >\"$0\"' '" + At(NAME) + "'";
    ASSERT_TRUE(scratch::Run(plant));
    struct stat status;
    ASSERT_EQ(lstat(At(NAME).c_str(), &status), 0);
    ASSERT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(int(Delete(NAME, &own)), int(DeleteOutcome::NotOurs));
    EXPECT_EQ(Contents(At(NAME)), "theirs\n");
}

TEST_F(DeleteTest, ANameOfOtherBytesThanUtf8IsDeleted) {
    std::string name = "\xff\xfe.NM!";
    FileIdentity own = MakeOwnFile(At(name));
    ASSERT_TRUE(own.known);
    EXPECT_EQ(int(Delete(name, &own)), int(DeleteOutcome::Deleted));
    EXPECT_FALSE(Exists(At(name)));
}

// The held folder renamed and a link left under its old name, to a folder
// with a file of the same name: the delete stays in the held folder.
TEST_F(DeleteTest, ALinkInPlaceOfTheRenamedFolderLeadsNowhere) {
    FileIdentity own = MakeOwnFile(At(NAME));
    std::string elsewhere = scratch_.path() + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
    ASSERT_TRUE(WriteFile(elsewhere + "/" + NAME, "precious"));
    ASSERT_EQ(rename(folder_.c_str(), (scratch_.path() + "/moved").c_str()), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), folder_.c_str()), 0);
    EXPECT_EQ(int(Delete(NAME, &own)), int(DeleteOutcome::Deleted));
    EXPECT_FALSE(Exists(scratch_.path() + "/moved/" + NAME));
    EXPECT_EQ(Contents(elsewhere + "/" + NAME), "precious");
}

TEST_F(DeleteTest, ADeleteAfterTheRunFolderWentMakesItAgainAndTheReleaseRemovesIt) {
    ASSERT_STREQ(FaultName(RemoveRunFolder(held_)), "None");
    ASSERT_EQ(RunFolderIn(folder_), "");
    FileIdentity own = MakeOwnFile(At(NAME));
    EXPECT_EQ(int(Delete(NAME, &own)), int(DeleteOutcome::Deleted));
    EXPECT_NE(RunFolderIn(folder_), "");
    ReleaseTargetFolder(held_);
    EXPECT_EQ(RunFolderIn(folder_), "");
}

TEST_F(DeleteTest, APathOutsideTheHeldFolderIsLeft) {
    FileIdentity own = MakeOwnFile(scratch_.path() + "/" + NAME);
    EXPECT_EQ(int(DeleteOwnWorkFile(scratch_.path() + "/" + NAME, &own)), int(DeleteOutcome::Left));
    EXPECT_TRUE(Exists(scratch_.path() + "/" + NAME));
}

// ---- On volumes of the test's own.

// ext4 with 128-byte inodes keeps no birth time and hands a freed inode
// number to the next new file at once: the generation tells them apart.
TEST(DeleteOnExt4, AFileGivenTheWorkFilesInodeNumberIsKept) {
    SCRATCH_NEED_ROOT();
    scratch::Folder scratch;
    scratch::Volume volume(scratch.path() + "/ext4", "ext4", "mkfs.ext4 -q -F -I 128", 32);
    ASSERT_TRUE(volume.mounted());
    scratch::HeldTarget target(volume.path());
    Folder held = target.held.folder;
    std::string shown = FolderDisplayText(held, volume.path()).text;
    std::string path = volume.path() + "/" + NAME;
    FileIdentity own = MakeOwnFile(path);
    struct stat first, second;
    ASSERT_EQ(stat(path.c_str(), &first), 0);
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_TRUE(WriteFile(path, "reused"));
    ASSERT_EQ(stat(path.c_str(), &second), 0);
    ASSERT_EQ(first.st_ino, second.st_ino) << "ext4 gave the new file another inode number";
    EXPECT_EQ(int(DeleteOwnWorkFile(shown + NAME, &own)), int(DeleteOutcome::NotOurs));
    EXPECT_EQ(Contents(path), "reused");
    RemoveRunFolder(held);
}

// A file the system keeps (immutable: neither renamed nor removed) is the
// run's own file still there, and is said to be.
TEST(DeleteOnExt4, AnImmutableWorkFileIsLeft) {
    SCRATCH_NEED_ROOT();
    scratch::Folder scratch;
    scratch::Volume volume(scratch.path() + "/ext4", "ext4", "mkfs.ext4 -q -F", 32);
    ASSERT_TRUE(volume.mounted());
    scratch::HeldTarget target(volume.path());
    std::string shown = FolderDisplayText(target.held.folder, volume.path()).text;
    std::string path = volume.path() + "/" + NAME;
    FileIdentity own = MakeOwnFile(path);
    ASSERT_TRUE(scratch::Run("chattr +i '" + path + "'"));
    EXPECT_EQ(int(DeleteOwnWorkFile(shown + NAME, &own)), int(DeleteOutcome::Left));
    EXPECT_TRUE(Exists(path));
    ASSERT_TRUE(scratch::Run("chattr -i '" + path + "'"));
    EXPECT_EQ(int(DeleteOwnWorkFile(shown + NAME, &own)), int(DeleteOutcome::Deleted));
    RemoveRunFolder(target.held.folder);
}

// exFAT through FUSE has no rename that refuses to replace (EINVAL): the
// move into the run folder, whose names nobody else makes, goes by a plain
// rename, and the run's file is deleted; another's file is kept.
TEST(DeleteOnExfat, TheRunsFileGoesWithoutARenameThatRefusesToReplace) {
    SCRATCH_NEED_ROOT();
    scratch::Folder scratch;
    scratch::Volume volume(scratch.path() + "/exfat", "mount.exfat-fuse", "mkfs.exfat", 32);
    ASSERT_TRUE(volume.mounted());
    scratch::HeldTarget target(volume.path());
    Folder held = target.held.folder;
    std::string shown = FolderDisplayText(held, volume.path()).text;
    ASSERT_STREQ(FaultName(MakeRunFolder(held)), "None");
    FileIdentity own = MakeOwnFile(volume.path() + "/" + NAME);
    ASSERT_TRUE(own.known);
    EXPECT_EQ(int(DeleteOwnWorkFile(shown + NAME, &own)), int(DeleteOutcome::Deleted));
    EXPECT_FALSE(Exists(volume.path() + "/" + NAME));
    ASSERT_TRUE(WriteFile(volume.path() + "/00000002.NM!", "theirs"));
    EXPECT_EQ(int(DeleteOwnWorkFile(shown + "00000002.NM!", &own)), int(DeleteOutcome::NotOurs));
    EXPECT_EQ(Contents(volume.path() + "/00000002.NM!"), "theirs");
    EXPECT_STREQ(FaultName(RemoveRunFolder(held)), "None");
    EXPECT_TRUE(LeftBehindEntries(held).empty());
    EXPECT_EQ(RunFolderIn(volume.path()), "");
}

// A tmpfs with no inode left for the run folder: the run's file is deleted
// by its checked name where nobody else may change the folder; where others
// may, it stays, for want of room for the folder (worth a second try once
// other files are gone).
struct NoRunFolderRow {
    const char* name;
    mode_t folderMode;
    DeleteOutcome outcome;
};
void PrintTo(const NoRunFolderRow& row, std::ostream* out) { *out << row.name; }
const NoRunFolderRow NO_RUN_FOLDER_ROWS[] = {
    {"OnlyOursMayChangeTheFolder", 0755, DeleteOutcome::Deleted},
    {"StickyFolderOthersWriteTo", 01777, DeleteOutcome::Deleted},
    {"OthersMayRenameInTheFolder", 0777, DeleteOutcome::NoRoom},
};

class NoRunFolder : public testing::TestWithParam<NoRunFolderRow> {};

TEST_P(NoRunFolder, TheCheckedNameIsDeletedOnlyWhereNothingCanTakeIt) {
    SCRATCH_NEED_ROOT();
    scratch::Folder scratch;
    scratch::Volume volume(scratch.path() + "/tmpfs", "size=1m,nr_inodes=64");
    ASSERT_TRUE(volume.mounted());
    ASSERT_EQ(chmod(volume.path().c_str(), GetParam().folderMode), 0);
    std::string path = volume.path() + "/" + NAME;
    FileIdentity own = MakeOwnFile(path);
    ASSERT_TRUE(own.known);
    // Every inode left goes to a filler, so that no folder can be made.
    for (int i = 0; i < 64 && WriteFile(volume.path() + "/filler" + std::to_string(i), ""); ++i) {
    }
    scratch::HeldTarget target(volume.path());
    Folder held = target.held.folder;
    std::string shown = FolderDisplayText(held, volume.path()).text;
    EXPECT_STREQ(FaultName(MakeRunFolder(held)), "NoRoom");
    EXPECT_EQ(int(DeleteOwnWorkFile(shown + NAME, &own)), int(GetParam().outcome));
    EXPECT_EQ(Exists(path), GetParam().outcome != DeleteOutcome::Deleted);
}

// With one inode left the run folder is not made: the work file takes it.
TEST(RunFolderOnTheLastInode, TheLastInodeIsLeftToTheWorkFile) {
    SCRATCH_NEED_ROOT();
    scratch::Folder scratch;
    scratch::Volume volume(scratch.path() + "/tmpfs", "size=1m,nr_inodes=32");
    ASSERT_TRUE(volume.mounted());
    int fillers = 0;
    while (fillers < 64 && WriteFile(volume.path() + "/filler" + std::to_string(fillers), "")) ++fillers;
    ASSERT_GT(fillers, 2);
    ASSERT_EQ(unlink((volume.path() + "/filler0").c_str()), 0);
    scratch::HeldTarget target(volume.path());
    EXPECT_STREQ(FaultName(MakeRunFolder(target.held.folder)), "NoRoom");
    EXPECT_EQ(RunFolderIn(volume.path()), "");
    FileIdentity own = MakeOwnFile(volume.path() + "/" + NAME);
    EXPECT_TRUE(own.known) << "the work file found no inode";
    std::string shown = FolderDisplayText(target.held.folder, volume.path()).text;
    EXPECT_EQ(int(DeleteOwnWorkFile(shown + NAME, &own)), int(DeleteOutcome::Deleted));
}

INSTANTIATE_TEST_SUITE_P(Folders, NoRunFolder, testing::ValuesIn(NO_RUN_FOLDER_ROWS),
                         [](const testing::TestParamInfo<NoRunFolderRow>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The order a run asks for them, in a folder others may write to on an
// ext4 volume filled until it takes no more: the folder held by a relative
// argument, its text, no work file of before, the run folder made while
// there is room (a full ext4 has no block for it, and there only the run
// folder keeps a delete safe), work files until the volume is full, their
// deletes by the printed paths, the run folder removed, the commit, and
// nothing left behind.
TEST(WholeRun, AFullVolumeGetsItsSpaceBackAndKeepsNothingOfTheRun) {
    SCRATCH_NEED_ROOT();
    scratch::Folder scratch;
    scratch::Volume volume(scratch.path() + "/ext4", "ext4", "mkfs.ext4 -q -F", 16);
    ASSERT_TRUE(volume.mounted());
    const std::string shared = volume.path() + "/shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
    // Back in the folder of before whatever fails, so that the volume can go.
    struct CurrentFolder {
        char before[PATH_MAX] = {};
        CurrentFolder() {
            if (getcwd(before, sizeof before) == nullptr) before[0] = '\0';
        }
        ~CurrentFolder() {
            if (before[0] == '\0' || chdir(before) != 0) std::fprintf(stderr, "could not go back to %s\n", before);
        }
    } current;
    ASSERT_NE(current.before[0], '\0');
    ASSERT_EQ(chdir(volume.path().c_str()), 0);
    {
        scratch::HeldTarget target("shared");
        Folder held = target.held.folder;
        ASSERT_STREQ(FaultName(target.held.fault), "None");
        FolderText text = FolderDisplayText(held, "shared");
        ASSERT_EQ(text.text, shared + "/");
        EXPECT_FALSE(AnyWorkFileThere(held, "*.NM!").any);
        VolumeReading empty = ReadVolume(held);
        struct stat folderThen;
        ASSERT_EQ(stat(shared.c_str(), &folderThen), 0);
        const int64_t folderBlocks = int64_t(folderThen.st_blocks);
        ASSERT_STREQ(FaultName(MakeRunFolder(held)), "None");

        // Files of 512 KiB, then of 1 KiB pieces, until the volume has no
        // byte free after a commit: ext4 holds blocks back for the writes it
        // took until they are written out, and gives them back then.
        std::vector<std::pair<std::string, FileIdentity>> files;
        // The last file empty, as the fill's last can be: its delete frees
        // no block before it needs the run folder. Made before the fill: a
        // full ext4 may have no room left in the folder for one more name.
        int last = open((shared + "/99999999.NM!").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(last, 0);
        const FileIdentity lastIdentity = native::IdentityOf(last);
        close(last);
        const int folderFd = native::FolderDescriptor(held);
        bool full = false;
        for (int number = 1; number < 4000 && !full; ++number) {
            char name[16];
            std::snprintf(name, sizeof name, "%08d.NM!", number);
            int fd = open((shared + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            ASSERT_TRUE(fd >= 0 || errno == ENOSPC) << name;
            if (fd >= 0) {
                files.emplace_back(name, native::IdentityOf(fd));
                const std::string piece(files.size() < 24 ? 64 * 1024 : 1024, '\0');
                for (int count = 0; count < 8; ++count)
                    if (write(fd, piece.data(), piece.size()) != ssize_t(piece.size())) break;
                fsync(fd);
                close(fd);
            }
            syncfs(folderFd);
            full = ReadVolume(held).freeBytes == 0;
        }
        ASSERT_TRUE(full);
        files.emplace_back("99999999.NM!", lastIdentity);
        EXPECT_NE(mkdir((shared + "/no-room").c_str(), 0700), 0) << "a full ext4 makes no folder";
        EXPECT_TRUE(AnyWorkFileThere(held, "*.NM!").any);

        for (auto file = files.rbegin(); file != files.rend(); ++file)
            EXPECT_EQ(int(DeleteOwnWorkFile(text.text + file->first, &file->second)), int(DeleteOutcome::Deleted))
                << file->first;
        EXPECT_STREQ(FaultName(RemoveRunFolder(held)), "None");
        EXPECT_STREQ(FaultName(CommitVolume(held)), "None");
        EXPECT_TRUE(LeftBehindEntries(held).empty());
        EXPECT_TRUE(Names(shared).empty());
        // All of it but what the folder grew by for the names, which a
        // folder keeps.
        struct stat folderNow;
        ASSERT_EQ(stat(shared.c_str(), &folderNow), 0);
        EXPECT_EQ(ReadVolume(held).freeBytes, empty.freeBytes - (int64_t(folderNow.st_blocks) - folderBlocks) * 512);
    }
}

}  // namespace
