// What ext4 tells of one mounted file system in sysfs (ext4.cpp).
#pragma once

#include <cstdint>

namespace native {

// Reads the number ext4 shows as /sys/fs/ext4/<device>/NAME for the file
// system that holds the descriptor's file; false where there is none
// (another file system, no sysfs).
bool ReadExt4Setting(int fd, const char* name, uint64_t& value);

}  // namespace native
