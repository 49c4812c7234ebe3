// The fake volume itself, where the driver's tests lean on it: free space
// that writes take and deletes give back, paths as Windows reads them, and
// the sharing rules between openers.
#include <gtest/gtest.h>

#include "fake.h"

namespace {

// Runs Win32 file calls against a fake volume that is reset before each test, and checks both what
// the calls return and what the fake has recorded. The helpers cut CreateFileW and WriteFile down
// to the arguments that matter here.
class FakeVolume : public testing::Test {
protected:
    void SetUp() override { fake::Reset(); }

    // CREATE_NEW fails on a name that exists, so a test that opens a file again passes
    // OPEN_EXISTING.
    static HANDLE Open(const std::u16string& path, DWORD access, DWORD share, DWORD disposition = CREATE_NEW) {
        return CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    // Gives back the count stored, not the call's success, so a write cut short shows as a smaller
    // number.
    static DWORD Write(HANDLE file, DWORD size, char byte = 0) {
        std::string bytes(size, byte);
        DWORD written = 0;
        WriteFile(file, bytes.data(), size, &written, nullptr);
        return written;
    }
};

TEST_F(FakeVolume, ClustersGoToGrowingFilesAndComeBack) {
    fake::SetVolume(2, 512, 10, 100);  // 1024-byte clusters
    HANDLE file = Open(u"C:\\a", GENERIC_WRITE, 0);
    EXPECT_EQ(Write(file, 1), 1u);
    // One byte takes a whole cluster. The next 1500 make 1501 bytes, which need two, so 9 free
    // become 8.
    EXPECT_EQ(fake::FreeClusters(), 9u);
    EXPECT_EQ(Write(file, 1500), 1500u);
    EXPECT_EQ(fake::FreeClusters(), 8u);
    // Cutting the file back gives its clusters back.
    LONG high = 0;
    // SetEndOfFile cuts at the file pointer, so the pointer moves first. The 100 bytes left still
    // hold one cluster.
    SetFilePointer(file, 100, &high, FILE_BEGIN);
    EXPECT_TRUE(SetEndOfFile(file));
    EXPECT_EQ(fake::FreeClusters(), 9u);
    CloseHandle(file);
    EXPECT_TRUE(fake::RemoveEntry(u"C:\\a"));
    EXPECT_EQ(fake::FreeClusters(), 10u);

    ULARGE_INTEGER available = {}, total = {}, allFree = {};
    EXPECT_TRUE(GetDiskFreeSpaceExW(u"C:\\", &available, &total, &allFree));
    EXPECT_EQ(available.QuadPart, 10240u);
    EXPECT_EQ(allFree.QuadPart, 10240u);
    EXPECT_EQ(total.QuadPart, 102400u);
    EXPECT_FALSE(GetDiskFreeSpaceExW(u"D:\\", &available, &total, &allFree));
}

TEST_F(FakeVolume, AWriteBeyondTheFreeSpaceStoresWhatFits) {
    // Three free clusters of 100 bytes: 50 of the 300 go to the first write, which leaves 250 for
    // the second.
    fake::SetVolume(1, 100, 3, 100);
    HANDLE file = Open(u"C:\\a", GENERIC_WRITE, 0);
    // Cleared so that the code read below comes from the writes.
    SetLastError(0);
    EXPECT_EQ(Write(file, 50, 'x'), 50u);
    EXPECT_EQ(Write(file, 1000), 250u);
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    CloseHandle(file);
    EXPECT_EQ(fake::FileSize(u"C:\\a"), 300u);
    EXPECT_FALSE(fake::OnlyZeros(u"C:\\a"));
    ASSERT_EQ(fake::FileWrites().size(), 2u);
    EXPECT_EQ(fake::FileWrites()[1].path, u"C:\\A");
    // The log keeps the size asked for apart from the size stored.
    EXPECT_EQ(fake::FileWrites()[1].size, 1000u);
    EXPECT_EQ(fake::FileWrites()[1].written, 250u);
}

TEST_F(FakeVolume, PathsAreReadAsWindowsReadsThem) {
    fake::AddFolder(u"C:\\Work\\Sub");
    fake::SetCurrentDirectory(u"C:\\Work");
    // No backslash follows the colon, so the path starts at the current directory, C:\Work;
    // "sub\.." cancels out.
    HANDLE file = Open(u"c:sub\\..\\Sub\\File.txt", GENERIC_WRITE, 0);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_TRUE(fake::Exists(u"C:\\WORK\\SUB\\FILE.TXT"));
    EXPECT_EQ(fake::FilesIn(u"C:\\work\\sub"), (std::map<std::u16string, uint64_t>{{u"FILE.TXT", 0}}));
    EXPECT_EQ(GetFileAttributesW(u"C:") & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);

    struct Missing {
        const char16_t* path;
        DWORD code;
    };
    // A missing last name is a file not found; a missing parent folder or drive is a path not
    // found.
    for (Missing missing : {Missing{u"C:\\Work\\none", ERROR_FILE_NOT_FOUND},
                            Missing{u"C:\\none\\file", ERROR_PATH_NOT_FOUND}, Missing{u"D:\\file", ERROR_PATH_NOT_FOUND}}) {
        EXPECT_EQ(GetFileAttributesW(missing.path), INVALID_FILE_ATTRIBUTES) << std::string(missing.path, missing.path + 3);
        EXPECT_EQ(GetLastError(), missing.code);
    }
}

TEST_F(FakeVolume, OpenersShareOnlyWhatTheyAllow) {
    HANDLE reader = Open(u"C:\\a", GENERIC_READ, FILE_SHARE_READ);
    EXPECT_NE(Open(u"C:\\a", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    // The open reader shares reading only, so write access is refused.
    EXPECT_EQ(Open(u"C:\\a", GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(reader);

    fake::AddFile(u"C:\\ro", 1, FILE_ATTRIBUTE_READONLY);
    // Nobody else has this file open: the read-only attribute alone refuses the writer, with a
    // different code.
    EXPECT_EQ(Open(u"C:\\ro", GENERIC_WRITE, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

}  // namespace
