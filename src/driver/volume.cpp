// The volume's size and free space, asked afresh on every call, the measure
// taken before the fill, and the lines that tell them.
#include <cstdint>

#include "console/output.h"
#include "driver/phases.h"
#include "driver/wipe.h"
#include "platform/volume.h"
#include "text/number.h"

namespace {

enum class Count { Free, Total };

// The volume that holds the folder itself, one reading for each figure: a
// mounted folder, a junction to another drive or a folder of a network share
// answers for its own volume, not for the drive letter's.
int64_t DiskBytes(const Target& target, Count count) {
    VolumeReading reading = ReadVolume(target.held);
    if (reading.fault != Fault::None) return VOLUME_QUERY_FAILED;
    return count == Count::Free ? reading.freeBytes : reading.totalBytes;
}

}  // namespace

int64_t DiskTotalBytes(const Target& target) { return DiskBytes(target, Count::Total); }
int64_t DiskFreeBytes(const Target& target) { return DiskBytes(target, Count::Free); }

void WriteFreeSpaceLine(int64_t freeBytes) {
    ConsoleWriteLine(" Free space " + FormatNumber(ToExtended(freeBytes), "#,") + " bytes");
}

void WriteQueryFailure(const RunState& run, const ByteText& figure) {
    ConsoleWriteLine("Error: Could not read the " + figure + " of \"" + PrintableText(run.target.folder) + "\".");
}

bool MeasureVolume(RunState& run) {
    VolumeFigures& volume = run.volume;
    volume.totalBytes = DiskTotalBytes(run.target);
    volume.freeBytes = DiskFreeBytes(run.target);
    volume.initialFreeBytes = volume.freeBytes;
    if (volume.totalBytes != VOLUME_QUERY_FAILED && volume.freeBytes != VOLUME_QUERY_FAILED) return true;
    // Nothing has been written yet, so there is nothing to restore.
    if (volume.totalBytes == VOLUME_QUERY_FAILED) WriteQueryFailure(run, "size");
    if (volume.freeBytes == VOLUME_QUERY_FAILED) WriteQueryFailure(run, "free space");
    run.outcome.refusal = Refusal::VolumeNotMeasured;
    return false;
}
