// The target folder, held open for the whole run.
//
// Opened without FILE_SHARE_DELETE, so that on Windows nobody can rename or
// remove it while the run works in it; on POSIX, where nothing stops a
// rename, the system layer reaches every path inside it through this open
// folder instead of its path. Either way a folder swapped for a link in the
// middle of a run can neither send the work elsewhere nor hide the work files
// from the restore.
#include <string>

#include "platform/win32/guard.h"
#include "platform/path_text.h"
#include "platform/win32/fault.h"
#include "platform/win32/held_folder.h"
#include "platform/text_codes.h"

namespace {

struct Held {
    intptr_t id = 0;
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::string path;
};
Held held;
intptr_t lastId = 0;

// The folder test: a question whose every failure means no.
Fault FolderThere(const std::string& path) {
    std::u16string wide = ToUtf16(path);
    if (wide.empty() || HasWildcard(wide)) return Fault::NotFound;
    // The path goes to the system as given: "C:" means that drive's current
    // directory, and a trailing backslash is the system's to judge.
    auto attributes =
        GuardedSystemCall([&] { return GetFileAttributesW(WidePtr(wide.c_str())); }, INVALID_FILE_ATTRIBUTES);
    if (attributes.failed) return FaultOfSystemCode(attributes.systemCode);
    return (attributes.value & FILE_ATTRIBUTE_DIRECTORY) ? Fault::None : Fault::NotFound;
}

std::string WithoutTrailingBackslashes(const std::string& path) {
    size_t end = path.find_last_not_of('\\');
    return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

void Release() {
    if (held.handle == INVALID_HANDLE_VALUE) return;
    HANDLE folder = held.handle;
    held = Held();
    GuardedSystemCall([&] { return CloseHandle(folder); }, FALSE);
}

}  // namespace

HeldFolder HoldTargetFolder(const std::string& path) {
    Fault there = FolderThere(WithoutTrailingBackslashes(path));
    if (there != Fault::None) return HeldFolder{there, Folder{0}};
    std::u16string wide = ToUtf16(path);
    Release();
    if (wide.empty() || HasWildcard(wide) || wide.find(u'\0') != std::u16string::npos)
        return HeldFolder{Fault::NotFound, Folder{0}};
    auto opened = GuardedSystemCall([&] {
        return CreateFileW(WidePtr(wide.c_str()), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    }, INVALID_HANDLE_VALUE);
    if (opened.failed) return HeldFolder{FaultOfSystemCode(opened.systemCode), Folder{0}};
    held.id = ++lastId;
    held.handle = opened.value;
    held.path = path;
    return HeldFolder{Fault::None, Folder{held.id}};
}

void ReleaseTargetFolder(Folder folder) {
    if (folder.id != 0 && folder.id == held.id) Release();
}

const std::string* HeldFolderPath(Folder folder) {
    return folder.id != 0 && folder.id == held.id ? &held.path : nullptr;
}
