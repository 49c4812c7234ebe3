// The offline wipe's operations where a system has none (Windows, and the
// tests' fake platform): no argument names an offline volume, so the online
// wipe takes every one.
#include "platform/offline_volume.h"

bool OfflineWipeBuilt() { return false; }
OfflineTarget OfflineTargetOf(const char*) { return OfflineTarget::None; }
Fault OpenOfflineVolume(const char*, OfflineTarget target, OfflineVolume& volume) {
    volume = OfflineVolume{-1, target, nullptr, false};
    return Fault::NotOffered;
}
Fault ReadVolumeContent(const OfflineVolume&, VolumeContent& content) {
    content = VolumeContent::Unknown;
    return Fault::NotOffered;
}
Fault ReadExtFileSystem(OfflineVolume&, ExtFigures& figures) {
    figures = ExtFigures{};
    return Fault::NotOffered;
}
Fault NextFreeExtent(const OfflineVolume&, int64_t, BlockExtent&) { return Fault::NotFound; }
int64_t NextDataOffset(const OfflineVolume&, int64_t offset, int64_t) { return offset; }
Fault ReadVolumeBytes(const OfflineVolume&, int64_t, uint8_t*, size_t) { return Fault::NotOffered; }
Fault WriteZerosAt(const OfflineVolume&, int64_t, const uint8_t*, size_t) { return Fault::NotOffered; }
Fault FlushVolume(const OfflineVolume&) { return Fault::NotOffered; }
void CloseOfflineVolume(OfflineVolume& volume) { volume.descriptor = -1; }
