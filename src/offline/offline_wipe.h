// The offline wipe: every free block of an unmounted ext2, ext3 or ext4
// volume (a block device or an image file) overwritten with zeros, the
// reserves included, which no writer of a mounted file system reaches.
#pragma once

#include <cstdint>

// Whether the run's argument names a block device or a regular file: such
// a run is the offline wipe's, every other one the online wipe's.
bool ArgumentNamesOfflineVolume();

// The offline wipe's whole run, banner to exit code.
int32_t OfflineWipeMain();
