// The folder test: a question whose every failure means no.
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
