// The target folder, held open for the whole run.
//
// Opened without FILE_SHARE_DELETE, so that on Windows nobody can rename or
// remove it while the run works in it; on POSIX, where nothing stops a
// rename, the system layer reaches every path inside it through this open
// folder instead of its path. Either way a folder swapped for a link in the
// middle of a run can neither send the work elsewhere nor hide the work files
// from the restore.
#include "files/files.h"
#include "files/search_text.h"

namespace {

HANDLE heldFolder = INVALID_HANDLE_VALUE;

}  // namespace

int32_t HoldFolder(const Utf16Text& path) {
    ReleaseFolder();
    if (path.empty() || HasWildcard(path) || path.find(u'\0') != Utf16Text::npos) return FALSE_VALUE;
    auto opened = GuardedSystemCall([&] {
        return CreateFileW(WidePtr(path.c_str()), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    }, INVALID_HANDLE_VALUE);
    if (opened.failed) return FALSE_VALUE;
    heldFolder = opened.value;
    return TRUE_VALUE;
}

void ReleaseFolder() {
    if (heldFolder == INVALID_HANDLE_VALUE) return;
    HANDLE folder = heldFolder;
    heldFolder = INVALID_HANDLE_VALUE;
    GuardedSystemCall([&] { return CloseHandle(folder); }, FALSE);
}
