// Deleting the plain files that match a path or pattern.
#include "files/search_text.h"

namespace {

// Everything up to and including the last "\" or ":"; found names are joined
// to it.
Utf16Text FolderPart(const Utf16Text& text) {
    size_t mark = text.find_last_of(u"\\:");
    return mark == Utf16Text::npos ? Utf16Text() : text.substr(0, mark + 1);
}

void EndSearch(HANDLE search) {
    GuardedSystemCall([&] { return FindClose(search); }, FALSE);
}

}  // namespace

void DeleteFiles(const Utf16Text& pathOrPattern) {
    Utf16Text text;
    if (!SearchText(pathOrPattern, text) || text.empty()) return;

    WIN32_FIND_DATAW found = {};
    auto first =
        GuardedSystemCall([&] { return FindFirstFileW(WidePtr(text.c_str()), &found); }, INVALID_HANDLE_VALUE);
    if (first.failed) return;
    HANDLE search = first.value;
    Utf16Text folder = FolderPart(text);
    for (;;) {
        // Hidden and system files are the user's: a work file that someone
        // marked so is left where it is.
        if ((found.dwFileAttributes & PASSED_OVER_BY_DELETE) == 0) {
            Utf16Text path = folder + FoundName(found);
            if (GuardedSystemCall([&] { return DeleteFileW(WidePtr(path.c_str())); }, FALSE).failed) {
                EndSearch(search);
                return;
            }
        }
        // Running out of entries is how every search ends.
        if (GuardedSystemCall([&] { return FindNextFileW(search, &found); }, FALSE).failed) {
            EndSearch(search);
            return;
        }
    }
}
