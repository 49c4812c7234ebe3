// What the POSIX files of the offline wipe share.
#pragma once

#include "platform/offline_volume.h"

namespace posix {

// The one translation of errno into the boundary's faults, for the offline
// wipe's operations.
Fault FaultOfErrno(int error);

// Lets go of what ReadExtFileSystem holds (nothing where it held nothing).
void ReleaseExtBitmaps(OfflineVolume& volume);

}  // namespace posix
