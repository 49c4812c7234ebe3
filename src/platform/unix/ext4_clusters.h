// How many blocks make one of ext4's clusters (ext4_clusters.cpp).
#pragma once

#include <cstdint>

namespace native {

// The blocks per cluster of the ext4 file system that holds the descriptor's
// file: 1 without bigalloc, and wherever the superblock cannot be read (a
// process that may not read the device).
uint64_t Ext4BlocksPerCluster(int fd);

}  // namespace native
