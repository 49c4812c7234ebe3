// The volume's size and free space, asked afresh on every call, and the
// measure taken before the fill.
#include <vector>

#include "console/output.h"
#include "driver/run_state.h"
#include "driver/wipe.h"
#include "text/number.h"

namespace {

constexpr size_t ROOT_PATH_SIZE = 4;  // "C:\" and its terminating zero

enum class Count { Free, Total };

int64_t DiskBytes(const ByteText& driveLetter, Count count) {
    int code = CharCode(ToUpperBytes(driveLetter), 1);
    ByteText root;
    if (code >= 'A' && code <= 'Z') {
        root = CharText(code) + ":\\";
    } else {
        // Not a letter: the drive of the current directory. On a network path
        // that is a backslash, which names no volume, and the query fails.
        ErrorSlot unread = {};
        root = Mid(ToAnsi(CurrentDirectory(unread)), 1, 1) + ":\\";
    }
    std::vector<char> rootPath = CopyToZBuffer(root, ROOT_PATH_SIZE);

    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    // Guarded only to keep the system's "no disk in drive" box away; the
    // answer is judged by the function's own result.
    auto query = GuardedSystemCall([&] {
        return GetDiskFreeSpaceA(rootPath.data(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters);
    });
    if (!query.value) return VOLUME_QUERY_FAILED;
    DWORD clusters = count == Count::Free ? freeClusters : totalClusters;
    return StoreInteger(static_cast<Extended>(bytesPerSector) * sectorsPerCluster * clusters);
}

}  // namespace

int64_t DiskTotalBytes(const ByteText& driveLetter) { return DiskBytes(driveLetter, Count::Total); }
int64_t DiskFreeBytes(const ByteText& driveLetter) { return DiskBytes(driveLetter, Count::Free); }

void WriteQueryFailure(const RunState& run, ErrorSlot& slot, const ByteText& figure) {
    ConsoleWriteLine(slot, "Error: Could not read the " + figure + " of \"" + PrintableText(run.targetFolder) + "\".");
}

bool MeasureVolume(RunState& run, ErrorSlot& slot) {
    run.totalBytes = DiskTotalBytes(run.driveLetter);
    run.freeBytes = DiskFreeBytes(run.driveLetter);
    run.initialFreeBytes = run.freeBytes;
    if (run.totalBytes != VOLUME_QUERY_FAILED && run.freeBytes != VOLUME_QUERY_FAILED) return true;
    // Nothing has been written yet, so there is nothing to restore.
    if (run.totalBytes == VOLUME_QUERY_FAILED) WriteQueryFailure(run, slot, "size");
    if (run.freeBytes == VOLUME_QUERY_FAILED) WriteQueryFailure(run, slot, "free space");
    run.exitCode = EXIT_NOTHING_WRITTEN;
    return false;
}
