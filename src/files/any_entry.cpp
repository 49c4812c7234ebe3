// Whether anything at all is at a name: the check for work files of an
// earlier run, which must see a hidden file, a folder or a link as surely as
// a plain file, since the run could otherwise stop at it or (before work
// files were always made new) open it. Only the user's own entries count:
// another user's entry is none a run of this user left, and no reason to
// refuse a run nor a file to tell the user to erase.
#include "files/search_text.h"

namespace {

// The folder part of a search text, with its last backslash (or the colon of
// a drive's current folder); empty where the text names none.
Utf16Text FolderPart(const Utf16Text& text) {
    size_t mark = text.find_last_of(u"\\:");
    return mark == Utf16Text::npos ? Utf16Text() : text.substr(0, mark + 1);
}

bool CountsAsLeftover(const Utf16Text& folder, const Utf16Text& name) {
    if (name == u"." || name == u"..") return false;
    return OwnedByAnotherUser(WidePtr((folder + name).c_str())) != TRUE;
}

}  // namespace

int32_t AnyEntryMatches(const Utf16Text& pattern) {
    Utf16Text text;
    if (!SearchText(pattern, text) || text.empty()) return FALSE_VALUE;
    WIN32_FIND_DATAW found = {};
    auto first =
        GuardedSystemCall([&] { return FindFirstFileW(WidePtr(text.c_str()), &found); }, INVALID_HANDLE_VALUE);
    if (first.failed) return FALSE_VALUE;
    HANDLE search = first.value;
    Utf16Text folder = FolderPart(text);
    bool any = false;
    for (;;) {
        if (CountsAsLeftover(folder, FoundName(found))) {
            any = true;
            break;
        }
        if (GuardedSystemCall([&] { return FindNextFileW(search, &found); }, FALSE).failed) break;
    }
    GuardedSystemCall([&] { return FindClose(search); }, FALSE);
    return any ? TRUE_VALUE : FALSE_VALUE;
}
