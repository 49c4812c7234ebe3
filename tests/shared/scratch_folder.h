// An empty folder of its own for each test of the file operations, on the
// fake volume, on the POSIX layer (a mkdtemp folder that becomes the current
// directory, so that "C:" paths reach it) and on Windows (a folder in the
// temporary folder). The helpers make and inspect entries by the platform's
// own means, not through the operations under test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "files/files.h"
#include "platform/platform.h"

#if defined(NULLMARK_ON_FAKE)
#include "fake.h"
#elif defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "posix_internal.h"
#endif

// Each test gets a new object of this fixture: SetUp has Create make the folder and store its
// Windows path in `folder`, and TearDown has Destroy take it away. One of three blocks is
// compiled, chosen by NULLMARK_ON_FAKE and then _WIN32, and each supplies the same core helpers.
// Those helpers take names relative to the folder, joined on by Path or, on POSIX, resolved
// against the current directory. Path and FolderWithoutBackslash rely on `folder` ending in a
// backslash.
class ScratchFolder : public testing::Test {
protected:
    // A failed ASSERT inside Create returns from Create alone, so the checks here are what stop
    // the test body. TearDown still runs after that, so Destroy must cope with a folder that was
    // only partly made.
    void SetUp() override {
        Create();
        ASSERT_FALSE(folder.empty());
        ASSERT_EQ(folder.back(), u'\\');
    }

    void TearDown() override {
        Destroy();
    }

    // The folder with its trailing backslash, e.g. "C:\tmp\nullmark-files-x1Y2z3\".
    const std::u16string& Folder() const { return folder; }
    std::u16string Path(const std::u16string& name) const { return folder + name; }
    // The path as the program names it, in its bytes.
    ByteText FilePath(const std::u16string& name) const { return ToAnsi(Path(name)); }
    // "C:\Scratch\" has 11 characters and gives the first 10, "C:\Scratch".
    std::u16string FolderWithoutBackslash() const { return folder.substr(0, folder.size() - 1); }

    // The names of the folder's entries but "." and "..", by the system's
    // own search.
    std::set<std::u16string> EntryNames() {
        // A set lets tests compare names whatever order the search returns them in; a search that
        // cannot start gives an empty set.
        std::set<std::u16string> names;
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW(WidePtr(Path(u"*").c_str()), &found);
        if (search == INVALID_HANDLE_VALUE) return names;
        do {
            std::u16string name = Utf16Ptr(found.cFileName);
            if (name != u"." && name != u"..") names.insert(name);
        } while (FindNextFileW(search, &found));
        FindClose(search);
        return names;
    }

    // Where the POSIX layer has no hidden attribute, a name that begins with a
    // period is hidden; the name made is returned.
    std::u16string MakeHiddenFile(const std::u16string& name, uint64_t size = 0) {
#if defined(NULLMARK_ON_FAKE) || defined(_WIN32)
        MakeFile(name, size);
        SetHidden(name);
        return name;
#else
        // "a.txt" is made as ".a.txt", so callers must use the returned name from then on.
        MakeFile(u"." + name, size);
        return u"." + name;
#endif
    }

#if defined(NULLMARK_ON_FAKE)
    void Create() {
        fake::Reset();
        fake::AddFolder(u"C:\\Scratch");
        folder = u"C:\\Scratch\\";
    }
    void Destroy() {}
    void MakeFile(const std::u16string& name, uint64_t size = 0) { fake::AddFile(Path(name), size); }
    void RemoveFile(const std::u16string& name) { ASSERT_TRUE(fake::RemoveEntry(Path(name))); }
    void MakeFolder(const std::u16string& name) { fake::AddFolder(Path(name)); }
    void SetHidden(const std::u16string& name) { fake::SetAttributes(Path(name), FILE_ATTRIBUTE_HIDDEN); }
    void MakeReadOnly(const std::u16string& name) {
        fake::SetAttributes(Path(name), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    }
    bool Exists(const std::u16string& name) { return fake::Exists(Path(name)); }
    // -1 when there is no such file.
    int64_t SizeOf(const std::u16string& name) {
        // The size is asked for only once the entry is known to exist.
        return fake::Exists(Path(name)) ? int64_t(fake::FileSize(Path(name))) : -1;
    }

#elif defined(_WIN32)
    void Create() {
        WCHAR temp[MAX_PATH];
        DWORD length = GetTempPathW(MAX_PATH, temp);
        ASSERT_GT(length, 0u);
        // CreateDirectoryW fails on an existing name. The process ID keeps concurrent runs apart
        // and the counter keeps the tests of one run apart: the first folder of process 4312 is
        // "nullmark-files-4312-1".
        static int counter = 0;
        std::u16string base = Utf16Ptr(temp);
        if (base.back() != u'\\') base += u'\\';
        std::string unique = "nullmark-files-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
        std::u16string path = base + std::u16string(unique.begin(), unique.end());
        ASSERT_TRUE(CreateDirectoryW(WidePtr(path.c_str()), nullptr));
        // Set only once the directory exists, so after a failed creation Destroy finds it empty
        // and touches nothing.
        folder = path + u"\\";
    }
    void Destroy() {
        // With an empty `folder` the search below would be for a bare "*", and the loop would
        // delete the contents of the current directory.
        if (folder.empty()) return;
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW(WidePtr(Path(u"*").c_str()), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                std::u16string name = Utf16Ptr(found.cFileName);
                if (name == u"." || name == u"..") continue;
                std::u16string path = Path(name);
                // DeleteFileW refuses a read-only file, and tests make some with MakeReadOnly. The
                // directory test below uses the attributes the search read before this reset.
                SetFileAttributesW(WidePtr(path.c_str()), FILE_ATTRIBUTE_NORMAL);
                // RemoveDirectoryW takes only an empty folder and the loop does not descend, so a
                // test's subfolders must be empty by now.
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveDirectoryW(WidePtr(path.c_str()));
                else DeleteFileW(WidePtr(path.c_str()));
            } while (FindNextFileW(search, &found));
            // The search holds the folder open, so it is closed before the folder itself is
            // removed.
            FindClose(search);
        }
        RemoveDirectoryW(WidePtr(FolderWithoutBackslash().c_str()));
    }
    void MakeFile(const std::u16string& name, uint64_t size = 0) {
        HANDLE file = CreateFileW(WidePtr(Path(name).c_str()), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        // The size is set by moving the file pointer and ending the file there, without writing
        // data. The move takes two 32-bit halves: 5368709120 bytes (5 GiB) is high 1 and low
        // 0x40000000.
        LONG high = LONG(size >> 32);
        SetFilePointer(file, LONG(size & 0xFFFFFFFFu), &high, FILE_BEGIN);
        SetEndOfFile(file);
        CloseHandle(file);
    }
    void RemoveFile(const std::u16string& name) { ASSERT_TRUE(DeleteFileW(WidePtr(Path(name).c_str()))); }
    void MakeFolder(const std::u16string& name) { ASSERT_TRUE(CreateDirectoryW(WidePtr(Path(name).c_str()), nullptr)); }
    void SetHidden(const std::u16string& name) {
        ASSERT_TRUE(SetFileAttributesW(WidePtr(Path(name).c_str()), FILE_ATTRIBUTE_HIDDEN));
    }
    void MakeReadOnly(const std::u16string& name) {
        ASSERT_TRUE(SetFileAttributesW(WidePtr(Path(name).c_str()), FILE_ATTRIBUTE_READONLY));
    }
    bool Exists(const std::u16string& name) {
        return GetFileAttributesW(WidePtr(Path(name).c_str())) != INVALID_FILE_ATTRIBUTES;
    }
    int64_t SizeOf(const std::u16string& name) {
        WIN32_FIND_DATAW found;
        // The search result carries the size, so a file held open without sharing can still be
        // measured.
        HANDLE search = FindFirstFileW(WidePtr(Path(name).c_str()), &found);
        if (search == INVALID_HANDLE_VALUE) return -1;
        FindClose(search);
        return int64_t((uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow);
    }

#else  // the POSIX layer
    void Create() {
        char here[PATH_MAX];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        previousDirectory = here;
        // A writable array, because mkdtemp puts the name it chose over the six X's.
        char pattern[] = "/tmp/nullmark-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        ASSERT_EQ(chdir(directory.c_str()), 0);
        // Read after the chdir, so that this is the new folder in its Windows form. The backslash
        // is added only where the path does not already end in one.
        std::u16string current;
        ASSERT_TRUE(posix::WindowsCurrentDirectory(current));
        folder = current.back() == u'\\' ? current : current + u'\\';
    }
    // Called by nftw for each entry. FTW_DP marks a directory whose contents have been visited, so
    // rmdir finds it empty; a nonzero result ends the walk.
    static int RemoveOne(const char* path, const struct stat*, int type, struct FTW*) {
        if (type == FTW_DP) return rmdir(path);
        return unlink(path);
    }
    void Destroy() {
        // The process goes back to its earlier directory before the scratch folder is removed.
        // Each string is tested because Create may have stopped before setting it.
        if (!previousDirectory.empty()) {
            EXPECT_EQ(chdir(previousDirectory.c_str()), 0);
        }
        // FTW_DEPTH visits contents before their directory. FTW_PHYS does not follow symbolic
        // links, so a link is removed and its target stays.
        if (!directory.empty()) nftw(directory.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
    }
    // The result is relative, so the helpers below reach the scratch folder only while it is the
    // current directory.
    static std::string Local(const std::u16string& name) { return posix::Utf16ToBytes(name.data(), name.size()); }
    void MakeFile(const std::u16string& name, uint64_t size = 0) {
        // An existing file is emptied first; ftruncate then extends it to the size asked for, and
        // the new bytes read as zeros.
        int fd = open(Local(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, off_t(size)), 0);
        close(fd);
    }
    void RemoveFile(const std::u16string& name) { ASSERT_EQ(unlink(Local(name).c_str()), 0); }
    void MakeFolder(const std::u16string& name) { ASSERT_EQ(mkdir(Local(name).c_str(), 0755), 0); }
    // Destroy need not undo this: on POSIX, unlink depends on the folder's permissions, not the
    // file's.
    void MakeReadOnly(const std::u16string& name) { ASSERT_EQ(chmod(Local(name).c_str(), 0444), 0); }
    bool Exists(const std::u16string& name) {
        struct stat status;
        // lstat looks at the entry itself, so a symbolic link counts as existing even when its
        // target does not.
        return lstat(Local(name).c_str(), &status) == 0;
    }
    int64_t SizeOf(const std::u16string& name) {
        struct stat status;
        return lstat(Local(name).c_str(), &status) == 0 ? int64_t(status.st_size) : -1;
    }

    std::string previousDirectory;
    std::string directory;  // the POSIX path of the folder
#endif

    std::u16string folder;
};
