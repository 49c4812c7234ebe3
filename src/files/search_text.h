// What the folder and file queries share: the attribute bits they look at and
// the rules for the texts they hand to a search.
#pragma once

#include "files/files.h"
#include "platform/path_text.h"

// A search takes a path of at most this many UTF-16 units.
constexpr size_t SEARCH_PATH_UNITS = LONGEST_PATH_UNITS;

// 0x08 marks a volume label; the system headers give that bit no name.
constexpr DWORD ATTRIBUTE_VOLUME_LABEL = 0x08;
static_assert(FILE_ATTRIBUTE_HIDDEN == 0x02 && FILE_ATTRIBUTE_SYSTEM == 0x04 && FILE_ATTRIBUTE_DIRECTORY == 0x10,
              "the attribute bits the queries test");

constexpr DWORD PASSED_OVER_BY_FIND = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY;
// A link (or any other reparse point) at a work file's name is never the
// run's own file: it is neither taken for one nor deleted.
constexpr DWORD PASSED_OVER_BY_DELETE = PASSED_OVER_BY_FIND | ATTRIBUTE_VOLUME_LABEL | FILE_ATTRIBUTE_REPARSE_POINT;

// The text as its zero-terminated buffer would hold it. False when it does
// not fit: a cut text would name other files. The program searches only for
// the work-file pattern in its folder, never for a folder's whole contents.
inline bool SearchText(const Utf16Text& path, Utf16Text& text) {
    text = path.substr(0, path.find(u'\0'));
    return text.size() <= SEARCH_PATH_UNITS;
}

inline Utf16Text FoundName(const WIN32_FIND_DATAW& found) { return Utf16Text(Utf16Ptr(found.cFileName)); }
