// What the deletes left behind, in the code page's bytes.
#include <vector>

#include "platform/win32/guard.h"
#include "platform/folder.h"
#include "platform/text_codes.h"

std::vector<LeftBehindEntry> LeftBehindEntries(Folder) {
    std::vector<LeftBehindEntry> entries;
    std::vector<char16_t> path(LONGEST_PATH_UNITS + 1), formerName(LONGEST_PATH_UNITS + 1);
    BOOL another = FALSE;
    for (DWORD index = 0;; ++index) {
        auto left = GuardedSystemCall([&] {
            return LeftBehind(index, WidePtr(path.data()), static_cast<DWORD>(path.size()), WidePtr(formerName.data()),
                              static_cast<DWORD>(formerName.size()), &another);
        }, FALSE);
        if (left.failed) break;
        entries.push_back(LeftBehindEntry{ToAnsi(std::u16string(path.data())),
                                          ToAnsi(std::u16string(formerName.data())), another != FALSE});
    }
    return entries;
}
