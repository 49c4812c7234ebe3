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
    GuardedSystemCall([&] { return FindClose(search); });
}

}  // namespace

void DeleteFiles(ErrorSlot& slot, const Utf16Text& pathOrPattern) {
    Utf16Text text;
    if (!SearchText(pathOrPattern, text)) {
        RecordError(slot, ERR_BAD_PATH);
        return;
    }
    if (text.empty()) return;

    WIN32_FIND_DATAW found = {};
    auto first = GuardedSystemCall([&] { return FindFirstFileW(WidePtr(text.c_str()), &found); });
    if (first.Failed() || first.value == INVALID_HANDLE_VALUE) {
        if (first.value != INVALID_HANDLE_VALUE) EndSearch(first.value);
        if (first.Failed()) RecordError(slot, first.errorNumber);
        return;
    }
    HANDLE search = first.value;
    Utf16Text folder = FolderPart(text);
    for (;;) {
        // Hidden and system files are the user's: a work file that someone
        // marked so is left where it is.
        if ((found.dwFileAttributes & PASSED_OVER_BY_DELETE) == 0) {
            Utf16Text path = folder + FoundName(found);
            auto deleted = GuardedSystemCall([&] { return DeleteFileW(WidePtr(path.c_str())); });
            if (deleted.Failed()) {
                EndSearch(search);
                RecordError(slot, deleted.errorNumber);
                return;
            }
        }
        auto next = GuardedSystemCall([&] { return FindNextFileW(search, &found); });
        if (next.Failed() || !next.value) {
            EndSearch(search);
            // Running out of entries (18) is how every search ends.
            if (next.Failed() && next.errorNumber != ERR_NO_MATCH) RecordError(slot, next.errorNumber);
            return;
        }
    }
}
