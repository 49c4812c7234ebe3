// The folder test and the file test: questions whose every failure means no.
#include "files/search_text.h"

int32_t FolderExists(const Utf16Text& path) {
    if (path.empty() || HasWildcard(path)) return FALSE_VALUE;
    // The path goes to the system as given: "C:" means that drive's current
    // directory, and a trailing backslash is the system's to judge.
    auto attributes =
        GuardedSystemCall([&] { return GetFileAttributesW(WidePtr(path.c_str())); }, INVALID_FILE_ATTRIBUTES);
    if (attributes.failed) return FALSE_VALUE;
    return (attributes.value & FILE_ATTRIBUTE_DIRECTORY) ? TRUE_VALUE : FALSE_VALUE;
}

int32_t FileExists(const Utf16Text& path) {
    if (path.empty() || HasWildcard(path) || path.back() == u':') return FALSE_VALUE;
    WIN32_FIND_DATAW found = {};
    auto search =
        GuardedSystemCall([&] { return FindFirstFileW(WidePtr(path.c_str()), &found); }, INVALID_HANDLE_VALUE);
    if (search.failed) return FALSE_VALUE;
    // Hidden, system and read-only files exist too: the restore phase must
    // find every work file it made, whatever happened to it since. A link is
    // no file the program made.
    constexpr DWORD NO_FILE = FILE_ATTRIBUTE_DIRECTORY | ATTRIBUTE_VOLUME_LABEL | FILE_ATTRIBUTE_REPARSE_POINT;
    bool exists = (found.dwFileAttributes & NO_FILE) == 0;
    GuardedSystemCall([&] { return FindClose(search.value); }, FALSE);
    return exists ? TRUE_VALUE : FALSE_VALUE;
}
