// A Linux build made without e2fsprogs' library (the 64-bit ARM cross
// build, which has no libext2fs of its target): it tells a block device or
// an image file from a folder, and says that it has no offline wipe.
#include "offline_internal.h"

bool OfflineWipeBuilt() { return false; }

Fault ReadExtFileSystem(OfflineVolume& volume, ExtFigures& figures) {
    volume.bitmaps = nullptr;
    figures = ExtFigures{};
    return Fault::NotOffered;
}

Fault NextFreeExtent(const OfflineVolume&, int64_t, BlockExtent&) { return Fault::NotFound; }

void native::ReleaseExtBitmaps(OfflineVolume& volume) { volume.bitmaps = nullptr; }
