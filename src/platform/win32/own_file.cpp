// The delete of the run's own file on Windows, known by identity.
//
// A work file's name is no proof that the file there is the run's: in a
// folder others can write to, anyone may delete a work file and put a file
// of their own at its name while the wipe runs. So the file at a work file's
// name is deleted only when it is the very file the run created: the name is
// opened, the open file's identity (the volume's serial number and the file
// index) compared with the one its create read, and the delete goes through
// that same handle, so that nothing can be put in its place between the
// check and the delete.
#include "platform/win32/guard.h"
#include "platform/win32/fault.h"
#include "platform/work_file.h"
#include "platform/text_codes.h"

namespace {

// 0x08 marks a volume label; the system headers give that bit no name.
constexpr DWORD ATTRIBUTE_VOLUME_LABEL = 0x08;
static_assert(FILE_ATTRIBUTE_HIDDEN == 0x02 && FILE_ATTRIBUTE_SYSTEM == 0x04 && FILE_ATTRIBUTE_DIRECTORY == 0x10,
              "the attribute bits the delete tests");
// Hidden and system files, folders and volume labels are the user's, and a
// link (or any other reparse point) at a work file's name is never the
// run's own file: none of them is deleted.
constexpr DWORD PASSED_OVER_BY_DELETE = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY |
                                        ATTRIBUTE_VOLUME_LABEL | FILE_ATTRIBUTE_REPARSE_POINT;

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
Found LookAt(const std::u16string& path, const FileIdentity* own, HANDLE& handle, DWORD& attributes) {
    handle = INVALID_HANDLE_VALUE;
    auto opened = GuardedSystemCall([&] {
        return CreateFileW(WidePtr(path.c_str()), LOOK_ACCESS, LOOK_SHARING, nullptr, OPEN_EXISTING, LOOK_FLAGS,
                           nullptr);
    }, INVALID_HANDLE_VALUE);
    if (opened.failed) return FaultOfSystemCode(opened.systemCode) == Fault::NotFound ? Found::Gone : Found::Unknown;
    BY_HANDLE_FILE_INFORMATION information = {};
    auto read =
        GuardedSystemCall([&] { return GetFileInformationByHandle(opened.value, &information); }, FALSE);
    Found found = Found::Unknown;
    if (own == nullptr) {
        found = Found::NotOurs;
    } else if (!read.failed && own->known) {
        uint64_t index = (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
        bool same = information.dwVolumeSerialNumber == own->volume && index == own->file &&
                    (information.dwFileAttributes & NOT_A_FILE) == 0;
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
        bool noRoom = done.failed && FaultOfSystemCode(done.systemCode) == Fault::NoRoom;
        deleted = !done.failed ? Deleted::Yes : noRoom ? Deleted::NoRoom : Deleted::No;
    }
    CloseQuietly(handle);
    return deleted;
}

}  // namespace

DeleteOutcome DeleteOwnWorkFile(const std::string& path, const FileIdentity* own) {
    std::u16string units = ToUtf16(path);
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD attributes = 0;
    Found before = LookAt(units, own, handle, attributes);
    if (before == Found::Gone) return DeleteOutcome::Gone;
    if (before == Found::NotOurs) return DeleteOutcome::NotOurs;
    if (before == Found::Unknown) return DeleteOutcome::Left;
    Deleted deleted = DeleteOpenFile(handle, attributes);

    // Asked again rather than taken on trust: a file the system kept
    // (immutable, locked, on a volume that failed the delete) keeps up to
    // 2 GB of the volume full, and the user must hear of it.
    Found after = LookAt(units, own, handle, attributes);
    if (after == Found::Ours) CloseQuietly(handle);
    if (after == Found::Gone || (after == Found::NotOurs && deleted == Deleted::Yes)) return DeleteOutcome::Deleted;
    if (after == Found::NotOurs) return DeleteOutcome::NotOurs;
    return after == Found::Ours && deleted == Deleted::NoRoom ? DeleteOutcome::NoRoom : DeleteOutcome::Left;
}
