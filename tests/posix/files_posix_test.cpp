// What only the POSIX layer can show of the file operations: links and
// FIFOs planted under a work file's name, file modes, names that are not
// UTF-8, attributes from modes and names, the wildcard rules and the volume
// of a folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <climits>
#include <cstdlib>
#include <vector>

#include "files/files.h"
#include "files_internal.h"
#include "platform/folder.h"
#include "shared/scratch_folder.h"
#include "volume_rules.h"
#include "platform/wildcard.h"

namespace {

class PosixFiles : public ScratchFolder {
protected:
    static std::string Contents(const char* path) {
        std::string bytes;
        int fd = open(path, O_RDONLY);
        if (fd < 0) return "<missing>";
        char buffer[256];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, size_t(n));
        close(fd);
        return bytes;
    }
    static bool IsLink(const char* path) {
        struct stat status;
        return lstat(path, &status) == 0 && S_ISLNK(status.st_mode);
    }
};

TEST_F(PosixFiles, ALinkUnderAWorkFileNameIsNeitherFollowedNorEmptied) {
    ASSERT_EQ(mkdir("elsewhere", 0755), 0);
    int fd = open("elsewhere/precious", O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(write(fd, "keep me", 7), 7);
    close(fd);
    ASSERT_EQ(symlink("elsewhere/precious", "00000001.NM!"), 0);
    ASSERT_EQ(symlink("elsewhere/planted", "00000002.NM!"), 0);  // points at nothing yet

    for (const char16_t* name : {u"00000001.NM!", u"00000002.NM!"}) {
        FileNumber number = NextFileNumber();
        EXPECT_EQ(OpenForOutput(FilePath(name), number), OPEN_NAME_TAKEN);
        WriteText(number, ByteText(4, '\0'));
        CloseFile(number);
    }
    EXPECT_EQ(Contents("elsewhere/precious"), "keep me");
    EXPECT_EQ(Contents("elsewhere/planted"), "<missing>");

    // A link is no work file: the restore neither counts nor deletes it.
    EXPECT_EQ(DeleteOwnFile(FilePath(u"00000001.NM!")), OWN_FILE_NOT_OURS);
    EXPECT_TRUE(IsLink("00000001.NM!"));
    EXPECT_EQ(Contents("elsewhere/precious"), "keep me");
}

// While the folder is held, its paths lead to it and nowhere else, whatever
// another user does to its name: rename it and leave a link, or a new folder,
// where it was.
TEST_F(PosixFiles, AHeldFolderKeepsItsPathsThroughRenames) {
    for (bool replaceByLink : {true, false}) {
        ASSERT_EQ(mkdir("work", 0755), 0);
        ASSERT_EQ(mkdir("elsewhere", 0755), 0);
        HeldFolder held = HoldTargetFolder(ToAnsi(Path(u"work\\")));
        ASSERT_EQ(held.fault, Fault::None);
        ASSERT_EQ(rename("work", "work.old"), 0);
        if (replaceByLink) ASSERT_EQ(symlink("elsewhere", "work"), 0);
        else ASSERT_EQ(mkdir("work", 0755), 0);

        FileNumber number = NextFileNumber();
        EXPECT_EQ(OpenForOutput(FilePath(u"work\\00000001.NM!"), number), OPEN_DONE);
        EXPECT_EQ(WriteText(number, ByteText(5, '\0')), 5u);
        CloseFile(number);
        EXPECT_EQ(SizeOf(u"work.old/00000001.NM!"), 5);
        EXPECT_FALSE(Exists(u"elsewhere/00000001.NM!"));
        EXPECT_FALSE(Exists(u"work/00000001.NM!"));
        EXPECT_NE(GetFileAttributesW(Path(u"work").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
        EXPECT_TRUE(AnyWorkFileThere(held.folder, "*.NM!").any);
        EXPECT_EQ(DeleteOwnFile(FilePath(u"work\\00000001.NM!")), OWN_FILE_DELETED);
        EXPECT_FALSE(Exists(u"work.old/00000001.NM!"));
        ReleaseTargetFolder(held.folder);

        // Released, the name means what it means now.
        MakeFile(u"elsewhere/00000009.NM!");
        held = HoldTargetFolder(ToAnsi(Path(u"work\\")));
        ASSERT_EQ(held.fault, Fault::None);
        EXPECT_EQ(AnyWorkFileThere(held.folder, "*.NM!").any, replaceByLink);
        ReleaseTargetFolder(held.folder);
        ASSERT_EQ(unlink("elsewhere/00000009.NM!"), 0);
        ASSERT_EQ(replaceByLink ? unlink("work") : rmdir("work"), 0);
        ASSERT_EQ(rmdir("work.old"), 0);
        ASSERT_EQ(rmdir("elsewhere"), 0);
    }
}

// A backslash is a separator in a Windows path, so a folder whose own name
// holds one has no Windows path: it is not found, and never mistaken for the
// folder that path would name.
TEST_F(PosixFiles, AFolderWithABackslashInItsNameIsNotFound) {
    ASSERT_EQ(mkdir("a\\b", 0755), 0);
    ASSERT_EQ(mkdir("a", 0755), 0);
    ASSERT_EQ(mkdir("a/b", 0755), 0);
    ASSERT_EQ(chdir("a\\b"), 0);
    std::u16string current;
    ASSERT_TRUE(posix::WindowsCurrentDirectory(current));
    EXPECT_EQ(current, folder + u"a\\b");
    EXPECT_EQ(HoldTargetFolder(ToAnsi(current + u"\\")).fault, Fault::NotFound);
    EXPECT_EQ(GetFileAttributesW((current + u"\\x").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    ASSERT_EQ(chdir(".."), 0);
}

TEST_F(PosixFiles, WorkFilesAreTheOwnersAlone) {
    mode_t previous = umask(0);
    FileNumber number = NextFileNumber();
    OpenForOutput(FilePath(u"00000001.NM!"), number);
    CloseFile(number);
    umask(previous);
    struct stat status;
    ASSERT_EQ(stat("00000001.NM!", &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST_F(PosixFiles, AFifoUnderAWorkFileNameDoesNotStopTheOpen) {
    ASSERT_EQ(mkfifo("00000001.NM!", 0600), 0);
    FileNumber number = NextFileNumber();
    // With no reader, a plain open would wait for ever.
    EXPECT_NE(OpenForOutput(FilePath(u"00000001.NM!"), number), OPEN_DONE);
    CloseFile(number);
}

TEST_F(PosixFiles, AWriteTheDeviceHasNoRoomForIsADiskFull) {
    // /dev/full refuses every write with ENOSPC; "C:full" reaches it from /dev.
    ASSERT_EQ(chdir("/dev"), 0);
    HANDLE device = CreateFileW(u"C:full", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    DWORD written = 1;
    char zeros[4096] = {};
    EXPECT_FALSE(WriteFile(device, zeros, sizeof zeros, &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_EQ(written, 0u);
    CloseHandle(device);
}

// A buffer larger than the pieces the layer writes it in: every byte lands
// where it belongs, from a position in the file that is not where the
// buffer's pieces begin.
constexpr DWORD PIECE = 1u << 20;

TEST_F(PosixFiles, ABufferOfManyPiecesReachesTheFileInOrder) {
    HANDLE file = CreateFileW(Path(u"pieces").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::vector<char> bytes(3 * PIECE + 12345);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, bytes.data(), 100, &written, nullptr));
    ASSERT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    EXPECT_EQ(written, bytes.size());
    CloseHandle(file);
    std::string contents = Contents("pieces");
    ASSERT_EQ(contents.size(), 100 + bytes.size());
    EXPECT_EQ(contents.substr(0, 100), std::string(bytes.data(), 100));
    EXPECT_TRUE(contents.substr(100) == std::string(bytes.data(), bytes.size()));
}

// The file-size limit stands in for a volume that fills in the middle of a
// piece: the piece is stored in part, the next write is refused, and the
// count says how much of the buffer did reach the file.
TEST_F(PosixFiles, AFileThatFillsInTheMiddleOfAPieceReportsWhatItTook) {
    constexpr DWORD LIMIT = 2 * PIECE + 777;
    HANDLE file = CreateFileW(Path(u"limited").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::vector<char> zeros(3 * PIECE);
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limited = before;
    limited.rlim_cur = LIMIT;
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    DWORD written = 0;
    BOOL stored = WriteFile(file, zeros.data(), static_cast<DWORD>(zeros.size()), &written, nullptr);
    DWORD code = GetLastError();
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, previous);
    EXPECT_FALSE(stored);
    EXPECT_EQ(code, static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_EQ(written, LIMIT);
    CloseHandle(file);
    struct stat status;
    ASSERT_EQ(stat("limited", &status), 0);
    EXPECT_EQ(status.st_size, LIMIT);
}

// A flushed work file is never read again: the flush leaves none of its
// pages in the cache, where they would push out other programs' data.
TEST_F(PosixFiles, AFlushedFileKeepsNoPagesInTheCache) {
    struct statfs volume;
    ASSERT_EQ(statfs(".", &volume), 0);
    if (volume.f_type == TMPFS_MAGIC) GTEST_SKIP() << "the scratch folder is on a tmpfs, whose pages are the file";
    HANDLE file = CreateFileW(Path(u"flushed").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::vector<char> bytes(PIECE, 'x');
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, bytes.data(), PIECE, &written, nullptr));
    int fd = open("flushed", O_RDONLY);
    ASSERT_GE(fd, 0);
    void* mapped = mmap(nullptr, PIECE, PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    long page = sysconf(_SC_PAGESIZE);
    auto resident = [&] {
        std::vector<unsigned char> pages(PIECE / page);
        EXPECT_EQ(mincore(mapped, PIECE, pages.data()), 0);
        size_t count = 0;
        for (unsigned char p : pages) count += p & 1;
        return count;
    };
    EXPECT_EQ(resident(), PIECE / page);  // written, not yet flushed
    EXPECT_TRUE(FlushFileBuffers(file));
    EXPECT_EQ(resident(), 0u);
    munmap(mapped, PIECE);
    close(fd);
    CloseHandle(file);
}

TEST_F(PosixFiles, PositionsBeyond4GbAndTheEndOfFile) {
    std::u16string path = Path(u"sparse");
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LONG high = 1;
    EXPECT_EQ(SetFilePointer(file, 16, &high, FILE_BEGIN), 16u);
    EXPECT_EQ(high, 1);
    EXPECT_TRUE(SetEndOfFile(file));  // sparse: no block is written
    EXPECT_EQ(SizeOf(u"sparse"), (int64_t(1) << 32) + 16);
    high = 0;
    EXPECT_EQ(SetFilePointer(file, 0, &high, FILE_CURRENT), 16u);
    EXPECT_EQ(high, 1);
    high = 0;
    EXPECT_EQ(SetFilePointer(file, 0, &high, FILE_BEGIN), 0u);
    EXPECT_TRUE(SetEndOfFile(file));
    EXPECT_EQ(SizeOf(u"sparse"), 0);
    CloseHandle(file);
}

struct AttributeCase {
    const char* label;
    const char* name;
    bool folder;
    mode_t mode;
    DWORD attributes;
};

class Attributes : public PosixFiles, public testing::WithParamInterface<AttributeCase> {};

TEST_P(Attributes, ComeFromTypeModeAndName) {
    const AttributeCase& row = GetParam();
    if (row.folder) ASSERT_EQ(mkdir(row.name, row.mode), 0);
    else MakeFile(std::u16string(row.name, row.name + strlen(row.name)));
    ASSERT_EQ(chmod(row.name, row.mode), 0);
    std::u16string name(row.name, row.name + strlen(row.name));
    EXPECT_EQ(GetFileAttributesW(Path(name).c_str()), row.attributes);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(Path(u"*").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    bool seen = false;
    do {
        if (std::u16string(found.cFileName) != name) continue;
        seen = true;
        EXPECT_EQ(found.dwFileAttributes, row.attributes);
    } while (FindNextFileW(search, &found));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    FindClose(search);
    EXPECT_TRUE(seen);
    chmod(row.name, 0700);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, Attributes,
    testing::Values(AttributeCase{"Plain", "plain", false, 0644, FILE_ATTRIBUTE_ARCHIVE},
                    AttributeCase{"NoWriteForTheOwner", "locked", false, 0464, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY},
                    AttributeCase{"Dotted", ".dotted", false, 0644, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN},
                    AttributeCase{"Folder", "folder", true, 0755, FILE_ATTRIBUTE_DIRECTORY},
                    AttributeCase{"DottedFolder", ".folder", true, 0755, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN}),
    [](const testing::TestParamInfo<AttributeCase>& info) { return std::string(info.param.label); });

TEST_F(PosixFiles, ANameWithoutWildcardsIsLookedUpAsItIs) {
    MakeFile(u"00000001.NM!");
    HeldFolder held = HoldTargetFolder(ToAnsi(Folder()));
    ASSERT_EQ(held.fault, Fault::None);
    // One stat of the name given: another letter case names no file here...
    EXPECT_FALSE(AnyWorkFileThere(held.folder, "00000001.nm!").any);
    EXPECT_TRUE(AnyWorkFileThere(held.folder, "00000001.NM!").any);
    // ...while a pattern reads the folder and matches in any case.
    EXPECT_TRUE(AnyWorkFileThere(held.folder, "*.nm!").any);
    ReleaseTargetFolder(held.folder);
}

TEST_F(PosixFiles, NamesThatAreNotUtf8AreFoundAndDeleted) {
    int fd = open("\xff\xfe.NM!", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
    std::u16string name = {0xDCFF, 0xDCFE, u'.', u'N', u'M', u'!'};
    EXPECT_EQ(EntryNames(), std::set<std::u16string>{name});
    HeldFolder held = HoldTargetFolder(ToAnsi(Folder()));
    ASSERT_EQ(held.fault, Fault::None);
    EXPECT_TRUE(AnyWorkFileThere(held.folder, ToAnsi(name)).any);
    ReleaseTargetFolder(held.folder);
    // Deleted as the restore deletes: opened by the name found, then through
    // the handle.
    HANDLE file = CreateFileW(WidePtr(Path(name).c_str()), DELETE | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILE_DISPOSITION_INFO disposition = {TRUE};
    EXPECT_TRUE(SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition));
    EXPECT_TRUE(CloseHandle(file));
    struct stat status;
    EXPECT_NE(lstat("\xff\xfe.NM!", &status), 0);
}

// --- The wildcard rules -----------------------------------------------------------

struct MatchCase {
    const char16_t* pattern;
    const char16_t* name;
    bool matches;
};

TEST(Wildcards, MatchAsWindowsMatches) {
    const MatchCase rows[] = {
        {u"*.NM!", u"00000001.NM!", true},
        {u"*.NM!", u"00000001.nm!", true},
        {u"*.NM!", u"a.b.NM!", true},
        {u"*.NM!", u".NM!", true},
        {u"*.NM!", u"00000001.NM!.old", false},
        {u"*.NM!", u"00000001.NM", false},
        {u"*.NM!", u"00000001NM!", false},
        {u"*.*", u"README", true},
        {u"*.*", u"a.b", true},
        {u"*.*", u".", true},
        {u"*", u"a.b.c", true},
        {u"*.", u"README", true},
        {u"*.", u"a.txt", false},
        {u"0000000?.NM!", u"00000007.NM!", true},
        {u"0000000?.NM!", u"0000000.NM!", true},  // "?" takes nothing before a dot
        {u"0000000?.NM!", u"000000077.NM!", false},
        {u"file??", u"file", true},
        {u"file??", u"file12", true},
        {u"file??", u"file123", false},
        {u"a?c", u"ac", false},
        {u"a?c", u"a.c", false},
        {u"*a*a*a*a*a*a*a*b", u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {u"\u00e9t\u00e9*", u"\u00c9T\u00c9.txt", true},
    };
    for (const MatchCase& row : rows) {
        std::u16string pattern(row.pattern), name(row.name);
        EXPECT_EQ(wildcard::Matches(wildcard::CompilePattern(pattern), name), row.matches)
            << posix::Utf16ToBytes(pattern.data(), pattern.size()) << " on "
            << posix::Utf16ToBytes(name.data(), name.size());
    }
}

// --- GetDiskFreeSpaceExW -------------------------------------------------------------

// GetDiskFreeSpaceExW for FOLDER (the current directory's volume where it is
// null) against the figures the file system's own rules give
// (volume_rules.h), exactly: for a volume nothing else writes to.
void ExpectTheVolumesFigures(const char16_t* folder, const std::string& path, uid_t euid) {
    volume_rules::Figures expected;
    ASSERT_TRUE(volume_rules::Expected(path, euid, expected)) << path;
    ULARGE_INTEGER mayUse = {}, total = {}, allFree = {};
    ASSERT_TRUE(GetDiskFreeSpaceExW(folder, &mayUse, &total, &allFree));
    EXPECT_EQ(total.QuadPart, expected.total) << path;
    if (expected.exact) {
        EXPECT_EQ(mayUse.QuadPart, expected.mayUse) << path << ": " << expected.rule;
    } else {
        EXPECT_GE(mayUse.QuadPart, expected.least) << path << ": " << expected.rule;
        EXPECT_LT(mayUse.QuadPart, expected.below) << path << ": " << expected.rule;
    }
}

// The scratch folder lies on the machine's own disk, whose free space moves
// whenever another program writes there: only its size, which no write
// moves, is compared for each form of the folder's path. The free space is
// compared on the scratch ext4 volume below, which nothing else writes to.
TEST_F(PosixFiles, EveryFormOfAFolderGivesItsVolumesSize) {
    volume_rules::Figures system;
    ASSERT_TRUE(volume_rules::Expected(".", geteuid(), system));
    for (const std::u16string& form : {std::u16string(u"C:\\"), Folder(), FolderWithoutBackslash()}) {
        ULARGE_INTEGER mayUse = {}, total = {}, allFree = {};
        ASSERT_TRUE(GetDiskFreeSpaceExW(form.c_str(), &mayUse, &total, &allFree));
        EXPECT_EQ(total.QuadPart, system.total) << posix::Utf16ToBytes(form.data(), form.size());
    }
}

// A scratch ext4 volume of the test's own, on which nothing else writes, so
// every figure is exact: root may fill the blocks reserved for it but not
// the clusters ext4 keeps from everyone; any other user gets f_bavail.
class ScratchExt4 {
public:
    explicit ScratchExt4(const std::string& folder) : image_(folder + "/ext4.img"), mountPoint_(folder + "/vol") {
        std::string make = "truncate -s 64M '" + image_ + "' && mkfs.ext4 -q -F -b 4096 '" + image_ +
                           "' && mkdir '" + mountPoint_ + "' && mount -o loop '" + image_ + "' '" + mountPoint_ +
                           "' && mountpoint -q '" + mountPoint_ + "' && chmod 755 '" + mountPoint_ + "'";
        mounted_ = std::system(make.c_str()) == 0;
    }
    ~ScratchExt4() {
        if (mounted_ && std::system(("umount '" + mountPoint_ + "'").c_str()) != 0)
            std::fprintf(stderr, "could not unmount %s\n", mountPoint_.c_str());
    }
    bool mounted() const { return mounted_; }
    const std::string& image() const { return image_; }
    const std::string& path() const { return mountPoint_; }

private:
    std::string image_, mountPoint_;
    bool mounted_ = false;
};

TEST_F(PosixFiles, OnExt4RootMayFillTheBlocksReservedForItButNotTheClustersKeptFromAll) {
    if (geteuid() != 0) {
        const char* ci = std::getenv("CI");
        if (ci != nullptr && *ci != '\0' && std::string(ci) != "false" && std::string(ci) != "0")
            FAIL() << "mounting a scratch ext4 volume needs root, and under CI no test may be skipped";
        GTEST_SKIP() << "mounting a scratch ext4 volume needs root";
    }
    ASSERT_EQ(chmod(".", 0755), 0);
    ScratchExt4 volume(".");
    ASSERT_TRUE(volume.mounted()) << "no scratch ext4 volume at " << volume.path();
    struct statvfs figures;
    ASSERT_EQ(statvfs(volume.path().c_str(), &figures), 0);
    uint64_t reserve = 0;
    ASSERT_TRUE(volume_rules::Dumpe2fsFigure(volume.image(), "Reserved block count", reserve));
    // mkfs.ext4 reserves 5 % for root; ext4 keeps about 2 % more from
    // everyone: the three figures differ, and each fault shows.
    ASSERT_GT(reserve, 0u);
    ASSERT_GT(uint64_t(figures.f_bfree), uint64_t(figures.f_bavail) + reserve);
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(volume.path().c_str()), 0);
    std::u16string windowsName;
    ASSERT_TRUE(posix::WindowsCurrentDirectory(windowsName));
    ULARGE_INTEGER mayUse = {}, total = {}, allFree = {};
    ASSERT_TRUE(GetDiskFreeSpaceExW(windowsName.c_str(), &mayUse, &total, &allFree));
    EXPECT_EQ(mayUse.QuadPart, (uint64_t(figures.f_bavail) + reserve) * figures.f_frsize) << "root";
    EXPECT_EQ(total.QuadPart, uint64_t(figures.f_blocks) * figures.f_frsize);
    EXPECT_EQ(allFree.QuadPart, uint64_t(figures.f_bfree) * figures.f_frsize);
    ExpectTheVolumesFigures(nullptr, ".", 0);
    // Any other user: f_bavail alone.
    ASSERT_EQ(seteuid(65534), 0);
    bool asked = GetDiskFreeSpaceExW(nullptr, &mayUse, &total, &allFree);
    ASSERT_EQ(seteuid(0), 0);
    ASSERT_TRUE(asked);
    EXPECT_EQ(mayUse.QuadPart, uint64_t(figures.f_bavail) * figures.f_frsize) << "another user";
    ASSERT_EQ(chdir(here), 0);
}

// A file system mounted on a folder below the drive's root answers for
// itself. /dev/shm is one wherever the drive is the root file system.
TEST_F(PosixFiles, AFolderWithAnotherFileSystemOnItAnswersForThatOne) {
    std::string root;
    ASSERT_TRUE(posix::DriveRoot(root));
    struct stat here, shm;
    if (root != "/" || stat("/dev/shm", &shm) != 0 || stat(".", &here) != 0 || shm.st_dev == here.st_dev)
        GTEST_SKIP() << "no other file system mounted below the drive's root at /dev/shm";
    struct statvfs volume;
    ASSERT_EQ(statvfs("/dev/shm", &volume), 0);
    ULARGE_INTEGER mayUse = {}, total = {}, allFree = {};
    ASSERT_TRUE(GetDiskFreeSpaceExW(u"C:\\dev\\shm\\", &mayUse, &total, &allFree));
    EXPECT_EQ(total.QuadPart, uint64_t(volume.f_blocks) * volume.f_frsize);
}

TEST_F(PosixFiles, ANameThatIsNoFolderHasNoVolume) {
    MakeFile(u"file", 5);
    for (const std::u16string& name : {std::u16string(u"D:\\"), std::u16string(u"\\\\server\\share\\"),
                                       Path(u"missing\\"), Path(u"file")}) {
        ULARGE_INTEGER mayUse = {}, total = {}, allFree = {};
        SetLastError(0);
        EXPECT_FALSE(GetDiskFreeSpaceExW(name.c_str(), &mayUse, &total, &allFree));
        EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    }
}

}  // namespace
