// The first-match search and the one search each thread may keep open.
#include "files/search_text.h"

#include "console/process.h"

namespace {

bool IsOpen(HANDLE search) { return search != INVALID_HANDLE_VALUE && search != nullptr; }

void EndSearch(HANDLE& search) {
    HANDLE ending = search;
    search = INVALID_HANDLE_VALUE;
    GuardedSystemCall([&] { return FindClose(ending); }, FALSE);
}

bool PassedOver(const WIN32_FIND_DATAW& found) {
    if (found.dwFileAttributes & PASSED_OVER_BY_FIND) return true;
    Utf16Text name = FoundName(found);
    return name == u"." || name == u"..";
}

// Walks on from the entry in `found` to the first plain one; the search
// stays open after a match and is ended when the entries run out.
Utf16Text FirstPlainEntry(HANDLE& search, WIN32_FIND_DATAW& found) {
    while (PassedOver(found)) {
        HANDLE current = search;
        if (GuardedSystemCall([&] { return FindNextFileW(current, &found); }, FALSE).failed) {
            EndSearch(search);
            return Utf16Text();
        }
    }
    return FoundName(found);
}

}  // namespace

Utf16Text FindFirstName(const Utf16Text& pattern) {
    ThreadStorage* storage = CurrentThreadStorage();
    // Without thread storage nothing can stay open: the search lives only
    // for this call.
    HANDLE localSearch = INVALID_HANDLE_VALUE;
    HANDLE& search = storage != nullptr ? storage->openSearch : localSearch;
    WIN32_FIND_DATAW found = {};

    if (pattern.empty()) {
        if (!IsOpen(search)) return Utf16Text();
        HANDLE current = search;
        if (GuardedSystemCall([&] { return FindNextFileW(current, &found); }, FALSE).failed) {
            EndSearch(search);
            return Utf16Text();
        }
    } else {
        if (IsOpen(search)) EndSearch(search);
        Utf16Text text;
        if (!SearchText(pattern, text)) return Utf16Text();
        auto first =
            GuardedSystemCall([&] { return FindFirstFileW(WidePtr(text.c_str()), &found); }, INVALID_HANDLE_VALUE);
        if (first.failed) return Utf16Text();
        search = first.value;
    }
    Utf16Text name = FirstPlainEntry(search, found);
    if (IsOpen(localSearch)) EndSearch(localSearch);
    return name;
}

void CloseOpenSearch() {
    ThreadStorage* storage = CurrentThreadStorage();
    if (storage != nullptr && IsOpen(storage->openSearch)) EndSearch(storage->openSearch);
}
