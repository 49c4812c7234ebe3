// Searches and attributes: FindFirstFileW, FindNextFileW, FindClose and
// GetFileAttributesW over stat and directory reading.
//
// A name without wildcards is looked up with one stat and no directory is
// read: the restore phase asks for up to ten million work files by name.
// With wildcards the folder is read entry by entry, and each entry whose name
// matches is stat'ed, so the first match costs no more than reading up to it.
// Names are matched without regard to letter case, as Windows matches them;
// a name without wildcards is found only in its exact case. Each entry is
// described as itself, never as what a link points to, as Windows describes
// a link: a restore that took a link for its work file would delete it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "files_internal.h"
#include "platform/path_text.h"
#include "platform/wildcard.h"

namespace posix {

struct SearchState {
    DIR* folder;  // null for a search of one name, which has nothing after it
    std::vector<wildcard::PatternPiece> pattern;
};

namespace {

// Fills the find data for one entry; false when its name cannot be given.
bool Describe(DWORD attributes, const std::u16string& name, WIN32_FIND_DATAW& found) {
    if (name.size() >= MAX_PATH) return false;
    found = WIN32_FIND_DATAW{};
    found.dwFileAttributes = attributes;
    std::memcpy(found.cFileName, name.data(), name.size() * sizeof(char16_t));
    return true;
}

int StatAt(int folderFd, const char* name, struct stat& status) {
    return fstatat(folderFd, name, &status, AT_SYMLINK_NOFOLLOW);
}

// The attributes of an entry just stat'ed at (folderFd, name): a link to a
// folder is a folder too, as a Windows link to a folder is.
DWORD EntryAttributes(int folderFd, const char* name, const struct stat& status, const std::u16string& shownName) {
    DWORD attributes = AttributesOf(status, shownName);
    struct stat target;
    if (S_ISLNK(status.st_mode) && fstatat(folderFd, name, &target, 0) == 0 && S_ISDIR(target.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    return attributes;
}

// The next entry of the folder that matches, or false at the end (errno 0)
// or on a failed read (errno set).
bool NextMatch(SearchState& search, WIN32_FIND_DATAW& found) {
    for (;;) {
        errno = 0;
        struct dirent* entry = readdir(search.folder);
        if (entry == nullptr) return false;
        std::u16string name = BytesToUtf16(entry->d_name, std::strlen(entry->d_name));
        if (!wildcard::Matches(search.pattern, name)) continue;
        struct stat status;
        // An entry removed since the folder was read is no longer there.
        int folderFd = dirfd(search.folder);
        if (StatAt(folderFd, entry->d_name, status) != 0) continue;
        if (Describe(EntryAttributes(folderFd, entry->d_name, status, name), name, found)) return true;
    }
}

HANDLE NewSearch(SearchState* state) {
    HANDLE handle = NewHandle(HandleKind::Search, -1, false);
    LookupHandle(handle)->search = state;
    return handle;
}

HANDLE FindOneName(LPCWSTR fileName, const std::u16string& name, WIN32_FIND_DATAW& found) {
    Location place;
    if (!Locate(fileName, place)) return INVALID_HANDLE_VALUE;
    struct stat status;
    if (StatAt(place.folder, place.path.c_str(), status) != 0)
        return FailWith(errno == ENOENT ? MissingPathCode(place) : WindowsErrorFromErrno(errno), INVALID_HANDLE_VALUE);
    DWORD attributes = EntryAttributes(place.folder, place.path.c_str(), status, name);
    if (!Describe(attributes, name, found)) return FailWith(ERROR_FILENAME_EXCED_RANGE, INVALID_HANDLE_VALUE);
    return NewSearch(new SearchState{nullptr, {}});
}

HANDLE FindInFolder(const std::u16string& folderPart, const std::u16string& name, WIN32_FIND_DATAW& found) {
    if (HasWildcard(folderPart)) return FailWith(ERROR_INVALID_NAME, INVALID_HANDLE_VALUE);
    Location folder{AT_FDCWD, "."};
    if (!folderPart.empty() && !Locate(folderPart.c_str(), folder)) return INVALID_HANDLE_VALUE;
    // A descriptor of its own for the reading, so that a held folder's stays
    // as it is; opened through the folder's place, never its path again.
    int fd = RetryInterrupted([&] { return openat(folder.folder, folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    DIR* directory = fd < 0 ? nullptr : fdopendir(fd);
    if (directory == nullptr) {
        int error = errno;
        if (fd >= 0) close(fd);
        DWORD code = error == ENOENT || error == ENOTDIR ? ERROR_PATH_NOT_FOUND : WindowsErrorFromErrno(error);
        return FailWith(code, INVALID_HANDLE_VALUE);
    }
    SearchState* state = new SearchState{directory, wildcard::CompilePattern(name)};
    if (!NextMatch(*state, found)) {
        int error = errno;
        closedir(directory);
        delete state;
        return FailWith(error == 0 ? ERROR_FILE_NOT_FOUND : WindowsErrorFromErrno(error), INVALID_HANDLE_VALUE);
    }
    return NewSearch(state);
}

}  // namespace

DWORD MissingPathCode(const Location& place) {
    std::string path = place.path;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::string::size_type slash = path.find_last_of('/');
    std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat status;
    if (fstatat(place.folder, parent.c_str(), &status, 0) == 0 && S_ISDIR(status.st_mode)) return ERROR_FILE_NOT_FOUND;
    return ERROR_PATH_NOT_FOUND;
}

DWORD AttributesOf(const struct stat& status, const std::u16string& name) {
    DWORD attributes = S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    // Links, FIFOs, sockets and devices are no files a program writes and
    // deletes as its own; Windows shows such entries as reparse points (as
    // it shows those of Linux on its own disks), and so does this layer.
    if (!S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode)) attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    if (IsReadOnly(status)) attributes |= FILE_ATTRIBUTE_READONLY;
    if (!name.empty() && name[0] == u'.' && name != u"." && name != u"..") attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes;
}

std::u16string LastComponent(const std::u16string& windowsPath) {
    size_t end = windowsPath.size();
    while (end > 0 && IsSeparator(windowsPath[end - 1])) --end;
    size_t start = end;
    while (start > 0 && !IsSeparator(windowsPath[start - 1]) && windowsPath[start - 1] != u':') --start;
    return windowsPath.substr(start, end - start);
}

}  // namespace posix

using namespace posix;

DWORD GetFileAttributesW(LPCWSTR fileName) {
    if (fileName == nullptr) return FailWith(ERROR_INVALID_PARAMETER, INVALID_FILE_ATTRIBUTES);
    std::u16string windowsPath(fileName);
    if (HasWildcard(windowsPath)) return FailWith(ERROR_INVALID_NAME, INVALID_FILE_ATTRIBUTES);
    Location place;
    if (!Locate(fileName, place)) return INVALID_FILE_ATTRIBUTES;
    struct stat status;
    if (StatAt(place.folder, place.path.c_str(), status) != 0)
        return FailWith(errno == ENOENT ? MissingPathCode(place) : WindowsErrorFromErrno(errno), INVALID_FILE_ATTRIBUTES);
    return EntryAttributes(place.folder, place.path.c_str(), status, LastComponent(windowsPath));
}

HANDLE FindFirstFileW(LPCWSTR fileName, WIN32_FIND_DATAW* findData) {
    if (fileName == nullptr || findData == nullptr) return FailWith(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    std::u16string path(fileName);
    size_t mark = path.find_last_of(u"\\/:");
    std::u16string folderPart = mark == std::u16string::npos ? std::u16string() : path.substr(0, mark + 1);
    std::u16string name = path.substr(mark == std::u16string::npos ? 0 : mark + 1);
    // A folder alone ("C:\Work\", "C:") is no name to find.
    if (name.empty()) return FailWith(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    if (!HasWildcard(name)) return FindOneName(fileName, name, *findData);
    return FindInFolder(folderPart, name, *findData);
}

BOOL FindNextFileW(HANDLE search, WIN32_FIND_DATAW* findData) {
    Handle* handle = LookupHandle(search);
    if (handle == nullptr || handle->kind != HandleKind::Search) return FailWith(ERROR_INVALID_HANDLE, FALSE);
    if (findData == nullptr) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
    SearchState& state = *handle->search;
    if (state.folder == nullptr) return FailWith(ERROR_NO_MORE_FILES, FALSE);
    if (NextMatch(state, *findData)) return TRUE;
    return FailWith(errno == 0 ? ERROR_NO_MORE_FILES : WindowsErrorFromErrno(errno), FALSE);
}

BOOL FindClose(HANDLE search) {
    Handle* handle = LookupHandle(search);
    if (handle == nullptr || handle->kind != HandleKind::Search) return FailWith(ERROR_INVALID_HANDLE, FALSE);
    if (handle->search != nullptr) {
        if (handle->search->folder != nullptr) closedir(handle->search->folder);
        delete handle->search;
    }
    FreeHandle(search);
    return TRUE;
}
