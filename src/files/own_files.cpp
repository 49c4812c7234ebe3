// The run's own files, known by identity.
//
// A work file's name is no proof that the file there is the run's: in a
// folder others can write to, anyone may delete a work file and put a file
// of their own at its name while the wipe runs. So every file OpenForOutput
// creates is remembered by the system's identity of it (the volume's serial
// number and the file index), and the restore deletes the file at a work
// file's name only when it is that very file: it opens the name, compares
// the open file's identity, and deletes through that same handle, so that
// nothing can be put in its place between the check and the delete.
#include <unordered_map>

#include "files/search_text.h"

namespace {

struct FileIdentity {
    bool known;  // false: the system could not tell it, and the file is never taken for ours
    DWORD volume;
    DWORD indexHigh;
    DWORD indexLow;
};

// By the path the file was created at.
std::unordered_map<Utf16Text, FileIdentity> ownFiles;

// The restore must find its own files whatever was done to them, but never
// another's entry, so the name is opened as it stands: a link itself, not
// what it points to, and a folder too (so that it can be seen not to be
// ours). Asking for delete access only opens no data, and the sharing lets
// in every opener that allows a delete.
constexpr DWORD LOOK_ACCESS = DELETE | FILE_READ_ATTRIBUTES;
constexpr DWORD LOOK_SHARING = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD LOOK_FLAGS = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
// A folder or a link is never a file the run made.
constexpr DWORD NOT_A_FILE = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;

enum class Found { Gone, Ours, NotOurs, Unknown };

void CloseQuietly(HANDLE handle) {
    GuardedSystemCall([&] { return CloseHandle(handle); }, FALSE);
}

// What is at the name now. Only the system's word that the name is not
// there counts as gone; a denial or an I/O error leaves it unknown. For Ours
// the handle stays open, with the file's attributes.
Found LookAt(const Utf16Text& path, HANDLE& handle, DWORD& attributes) {
    handle = INVALID_HANDLE_VALUE;
    auto opened = GuardedSystemCall([&] {
        return CreateFileW(WidePtr(path.c_str()), LOOK_ACCESS, LOOK_SHARING, nullptr, OPEN_EXISTING, LOOK_FLAGS,
                           nullptr);
    }, INVALID_HANDLE_VALUE);
    if (opened.failed) {
        bool gone = opened.systemCode == ERROR_FILE_NOT_FOUND || opened.systemCode == ERROR_PATH_NOT_FOUND;
        return gone ? Found::Gone : Found::Unknown;
    }
    BY_HANDLE_FILE_INFORMATION information = {};
    auto read =
        GuardedSystemCall([&] { return GetFileInformationByHandle(opened.value, &information); }, FALSE);
    auto known = ownFiles.find(path);
    Found found = Found::Unknown;
    if (known == ownFiles.end()) {
        found = Found::NotOurs;
    } else if (!read.failed && known->second.known) {
        const FileIdentity& own = known->second;
        bool same = information.dwVolumeSerialNumber == own.volume && information.nFileIndexHigh == own.indexHigh &&
                    information.nFileIndexLow == own.indexLow && (information.dwFileAttributes & NOT_A_FILE) == 0;
        found = same ? Found::Ours : Found::NotOurs;
    }
    if (found != Found::Ours) {
        CloseQuietly(opened.value);
        return found;
    }
    handle = opened.value;
    attributes = information.dwFileAttributes;
    return found;
}

// What became of the delete of the run's own file, open in `handle`.
enum class Deleted { Yes, No, NoRoom };

// Deletes the open file and closes its handle. The delete goes through a
// second handle of the same open file, and the one whose identity was read
// is closed first: under Wine a handle whose file was read keeps a
// descriptor of it in the process, and a file system on FUSE then sees the
// delete of an open file, which it hides under another name instead of
// removing it. Hidden and system files are the user's: a work file that
// someone marked so is left where it is.
Deleted DeleteOpenFile(HANDLE handle, DWORD attributes) {
    HANDLE deleter = INVALID_HANDLE_VALUE;
    auto duplicated = GuardedSystemCall(
        [&] {
            return DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &deleter, 0, FALSE,
                                   DUPLICATE_SAME_ACCESS);
        },
        FALSE);
    if (!duplicated.failed) {
        CloseQuietly(handle);
        handle = deleter;
    }
    Deleted deleted = Deleted::No;
    if ((attributes & PASSED_OVER_BY_DELETE) == 0) {
        FILE_DISPOSITION_INFO disposition = {};
        disposition.DeleteFile = TRUE;
        auto done = GuardedSystemCall(
            [&] { return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition); },
            FALSE);
        bool noRoom = done.systemCode == ERROR_DISK_FULL || done.systemCode == ERROR_HANDLE_DISK_FULL;
        deleted = !done.failed ? Deleted::Yes : noRoom ? Deleted::NoRoom : Deleted::No;
    }
    CloseQuietly(handle);
    return deleted;
}

}  // namespace

void RememberOwnFile(const Utf16Text& path, HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information = {};
    auto read = GuardedSystemCall([&] { return GetFileInformationByHandle(handle, &information); }, FALSE);
    ownFiles[path] = FileIdentity{!read.failed, information.dwVolumeSerialNumber, information.nFileIndexHigh,
                                  information.nFileIndexLow};
}

OwnFileOutcome DeleteOwnFile(const Utf16Text& path) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD attributes = 0;
    Found before = LookAt(path, handle, attributes);
    if (before == Found::Gone) ownFiles.erase(path);
    if (before == Found::Gone) return OWN_FILE_GONE;
    if (before == Found::NotOurs) return OWN_FILE_NOT_OURS;
    if (before == Found::Unknown) return OWN_FILE_LEFT;
    Deleted deleted = DeleteOpenFile(handle, attributes);

    // Asked again rather than taken on trust: a file the system kept
    // (immutable, locked, on a volume that failed the delete) keeps up to
    // 2 GB of the volume full, and the user must hear of it.
    Found after = LookAt(path, handle, attributes);
    if (after == Found::Ours) CloseQuietly(handle);
    if (after == Found::Gone || (after == Found::NotOurs && deleted == Deleted::Yes)) {
        ownFiles.erase(path);
        return OWN_FILE_DELETED;
    }
    if (after == Found::NotOurs) return OWN_FILE_NOT_OURS;
    return after == Found::Ours && deleted == Deleted::NoRoom ? OWN_FILE_NO_ROOM : OWN_FILE_LEFT;
}
