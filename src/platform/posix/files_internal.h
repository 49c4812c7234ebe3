// What the POSIX file, search and volume calls share.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "posix_internal.h"

namespace posix {

// Where a path is missing, Windows tells a missing file in an existing folder
// (ERROR_FILE_NOT_FOUND) from a missing folder (ERROR_PATH_NOT_FOUND);
// ENOENT alone does not.
DWORD MissingPathCode(const Location& place);

// The Windows attributes of a file: a directory by its type, read-only when
// its owner may not write it, hidden when its name begins with a period, a
// reparse point when it is neither a file nor a folder (a link, a FIFO).
// Nothing is ever system or a volume label.
DWORD AttributesOf(const struct stat& status, const std::u16string& name);

// The owner may not write the file: Windows refuses to write or delete it.
inline bool IsReadOnly(const struct stat& status) {
    return !S_ISLNK(status.st_mode) && (status.st_mode & S_IWUSR) == 0;
}

// The last component of a Windows path, trailing separators ignored.
std::u16string LastComponent(const std::u16string& windowsPath);

// ext4.cpp: reads the number ext4 shows as /sys/fs/ext4/<device>/NAME for
// the file system that holds the descriptor's file; false where there is
// none (another file system, no sysfs).
bool ReadExt4Setting(int fd, const char* name, unsigned long long& value);

}  // namespace posix
