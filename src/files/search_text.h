// What the folder and file queries share: the rules for the texts they hand
// to a search.
#pragma once

#include "files/files.h"
#include "platform/path_text.h"

// A search takes a path of at most this many UTF-16 units.
constexpr size_t SEARCH_PATH_UNITS = LONGEST_PATH_UNITS;

// The text as its zero-terminated buffer would hold it. False when it does
// not fit: a cut text would name other files. The program searches only for
// the work-file pattern in its folder, never for a folder's whole contents.
inline bool SearchText(const Utf16Text& path, Utf16Text& text) {
    text = path.substr(0, path.find(u'\0'));
    return text.size() <= SEARCH_PATH_UNITS;
}

inline Utf16Text FoundName(const WIN32_FIND_DATAW& found) { return Utf16Text(Utf16Ptr(found.cFileName)); }
