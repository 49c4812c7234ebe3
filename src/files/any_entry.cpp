// Whether anything at all is at a name: the check for work files of an
// earlier run, which must see a hidden file, a folder or a link as surely as
// a plain file, since the run could otherwise stop at it or (before work
// files were always made new) open it.
#include "files/search_text.h"

int32_t AnyEntryMatches(const Utf16Text& pattern) {
    Utf16Text text;
    if (!SearchText(pattern, text) || text.empty()) return FALSE_VALUE;
    WIN32_FIND_DATAW found = {};
    auto first =
        GuardedSystemCall([&] { return FindFirstFileW(WidePtr(text.c_str()), &found); }, INVALID_HANDLE_VALUE);
    if (first.failed) return FALSE_VALUE;
    HANDLE search = first.value;
    bool any = false;
    for (;;) {
        Utf16Text name = FoundName(found);
        if (name != u"." && name != u"..") {
            any = true;
            break;
        }
        if (GuardedSystemCall([&] { return FindNextFileW(search, &found); }, FALSE).failed) break;
    }
    GuardedSystemCall([&] { return FindClose(search); }, FALSE);
    return any ? TRUE_VALUE : FALSE_VALUE;
}
