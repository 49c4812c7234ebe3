// Whether anything at all is at a work file's name: the check for work files
// of an earlier run, which must see a hidden file, a folder or a link as
// surely as a plain file, since the run could otherwise stop at it or
// (before work files were always made new) open it. Only the user's own
// entries count: another user's entry is none a run of this user left, and
// no reason to refuse a run nor a file to tell the user to erase.
#include <string>

#include "platform/win32/guard.h"
#include "platform/folder.h"
#include "platform/path_text.h"
#include "platform/win32/fault.h"
#include "platform/win32/held_folder.h"
#include "platform/text_codes.h"

namespace {

// A search takes a path of at most this many UTF-16 units.
constexpr size_t SEARCH_PATH_UNITS = LONGEST_PATH_UNITS;

// The text as its zero-terminated buffer would hold it. False when it does
// not fit: a cut text would name other files. The program searches only for
// the work-file pattern in its folder, never for a folder's whole contents.
bool SearchText(const std::u16string& path, std::u16string& text) {
    text = path.substr(0, path.find(u'\0'));
    return text.size() <= SEARCH_PATH_UNITS;
}

// The folder part of a search text, with its last backslash (or the colon of
// a drive's current folder); empty where the text names none.
std::u16string FolderPart(const std::u16string& text) {
    size_t mark = text.find_last_of(u"\\:");
    return mark == std::u16string::npos ? std::u16string() : text.substr(0, mark + 1);
}

bool CountsAsLeftover(const std::u16string& folder, const std::u16string& name) {
    if (name == u"." || name == u"..") return false;
    return OwnedByAnotherUser(WidePtr((folder + name).c_str())) != TRUE;
}

}  // namespace

EntriesFound AnyWorkFileThere(Folder folder, const std::string& pattern) {
    const std::string* path = HeldFolderPath(folder);
    if (path == nullptr) return EntriesFound{Fault::Other, false};
    std::u16string text;
    if (!SearchText(ToUtf16(*path + pattern), text) || text.empty()) return EntriesFound{Fault::Other, false};
    WIN32_FIND_DATAW found = {};
    auto first =
        GuardedSystemCall([&] { return FindFirstFileW(WidePtr(text.c_str()), &found); }, INVALID_HANDLE_VALUE);
    if (first.failed) return EntriesFound{FaultOfSystemCode(first.systemCode), false};
    HANDLE search = first.value;
    std::u16string folderPart = FolderPart(text);
    bool any = false;
    for (;;) {
        if (CountsAsLeftover(folderPart, std::u16string(Utf16Ptr(found.cFileName)))) {
            any = true;
            break;
        }
        if (GuardedSystemCall([&] { return FindNextFileW(search, &found); }, FALSE).failed) break;
    }
    GuardedSystemCall([&] { return FindClose(search); }, FALSE);
    return EntriesFound{Fault::None, any};
}
