// What the POSIX files of the offline wipe share.
#pragma once

#include "fault_of.h"
#include "platform/offline_volume.h"

namespace native {

// Has a block device's reads and writes bypass the system's cache, where
// its logical sectors divide `blockBytes`: buffered writes to a block
// device go through its cache a page at a time, several times slower than
// the device takes them (and the cache would keep the old contents of
// every block read). Left buffered where that cannot be had.
void TransferDirectly(const OfflineVolume& volume, int64_t blockBytes);

// Lets go of what ReadExtFileSystem holds (nothing where it held nothing).
void ReleaseExtBitmaps(OfflineVolume& volume);

}  // namespace native
