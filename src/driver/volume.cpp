// The volume's size and free space, asked afresh on every call, the measure
// taken before the fill, and the lines that tell them.
#include <cstdint>

#include "console/output.h"
#include "driver/phases.h"
#include "driver/wipe.h"
#include "text/number.h"

namespace {

enum class Count { Free, Total };

// The volume that holds the folder itself: a mounted folder, a junction to
// another drive or a folder of a network share answers for its own volume,
// not for the drive letter's.
int64_t DiskBytes(const ByteText& folder, Count count) {
    Utf16Text path = ToUtf16(folder);
    ULARGE_INTEGER available = {}, total = {}, allFree = {};
    // Guarded also to keep the system's "no disk in drive" box away.
    auto query = GuardedSystemCall(
        [&] { return GetDiskFreeSpaceExW(WidePtr(path.c_str()), &available, &total, &allFree); }, FALSE);
    if (query.failed) return VOLUME_QUERY_FAILED;
    // What this process may fill: a disk quota counts, as it does for the
    // work files.
    uint64_t bytes = count == Count::Free ? available.QuadPart : total.QuadPart;
    return bytes > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(bytes);
}

}  // namespace

int64_t DiskTotalBytes(const ByteText& folder) { return DiskBytes(folder, Count::Total); }
int64_t DiskFreeBytes(const ByteText& folder) { return DiskBytes(folder, Count::Free); }

void WriteFreeSpaceLine(int64_t freeBytes) {
    ConsoleWriteLine(" Free space " + FormatNumber(ToExtended(freeBytes), "#,") + " bytes");
}

void WriteQueryFailure(const RunState& run, const ByteText& figure) {
    ConsoleWriteLine("Error: Could not read the " + figure + " of \"" + PrintableText(run.target.folder) + "\".");
}

bool MeasureVolume(RunState& run) {
    VolumeFigures& volume = run.volume;
    volume.totalBytes = DiskTotalBytes(run.target.folder);
    volume.freeBytes = DiskFreeBytes(run.target.folder);
    volume.initialFreeBytes = volume.freeBytes;
    if (volume.totalBytes != VOLUME_QUERY_FAILED && volume.freeBytes != VOLUME_QUERY_FAILED) return true;
    // Nothing has been written yet, so there is nothing to restore.
    if (volume.totalBytes == VOLUME_QUERY_FAILED) WriteQueryFailure(run, "size");
    if (volume.freeBytes == VOLUME_QUERY_FAILED) WriteQueryFailure(run, "free space");
    run.outcome.refusal = Refusal::VolumeNotMeasured;
    return false;
}
