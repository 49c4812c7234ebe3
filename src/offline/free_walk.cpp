// The walk over the free blocks: each free extent in runs of up to
// RUN_BYTES, each run read and its blocks that hold anything but zeros
// overwritten with zeros, in as few writes as they lie together.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "console/output.h"
#include "driver/work_files.h"
#include "offline/offline_run.h"
#include "text/number.h"

namespace {

// One read and at most as many bytes written at a time: large enough for
// the device to stream, small enough to keep the run's memory small.
constexpr size_t RUN_BYTES = 4 * 1024 * 1024;
constexpr int64_t LARGEST_BLOCK_BYTES = 65536;  // ext4's largest block size
static_assert(RUN_BYTES % LARGEST_BLOCK_BYTES == 0, "a run is whole blocks of every block size");
constexpr int64_t PERCENT = 100;
constexpr int PROGRESS_DOTS = 10;

bool AllZeros(const uint8_t* bytes, size_t count) {
    return count == 0 || (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, count - 1) == 0);
}

static_assert(RUN_BYTES % OFFLINE_BUFFER_ALIGNMENT == 0, "an aligned allocation is a multiple of its alignment");

struct FreeBuffer {
    void operator()(uint8_t* bytes) const { ::operator delete(bytes, std::align_val_t{OFFLINE_BUFFER_ALIGNMENT}); }
};
using RunBuffer = std::unique_ptr<uint8_t[], FreeBuffer>;

struct Walk {
    const OfflineRun& run;
    RunBuffer buffer;
    int64_t blocksDone;  // written or skipped
    int dotsShown;
    WalkResult result;
};

// Writes zeros over the blocks [first, first + count) of the run read into
// the buffer at `bufferAt`. False when the device refuses them.
bool WriteBlocks(Walk& walk, int64_t first, int64_t count, size_t bufferAt) {
    int64_t blockBytes = walk.run.figures.blockBytes;
    size_t bytes = static_cast<size_t>(count * blockBytes);
    std::memset(walk.buffer.get() + bufferAt, 0, bytes);
    Fault fault = WriteZerosAt(walk.run.volume, first * blockBytes, walk.buffer.get() + bufferAt, bytes);
    if (fault != Fault::None) {
        walk.result.refusedAt = first * blockBytes;
        return false;
    }
    walk.result.written += count;
    return true;
}

// One run of `count` free blocks from block `first`. A block that holds only
// zeros is left as it is, so that an image file's hole stays a hole; a run
// the device cannot read is written whole.
bool WipeRun(Walk& walk, int64_t first, int64_t count) {
    int64_t blockBytes = walk.run.figures.blockBytes;
    int64_t offset = first * blockBytes;
    int64_t end = offset + count * blockBytes;
    // The holes of an image file read as zeros: they are skipped unread.
    int64_t data = NextDataOffset(walk.run.volume, offset, end);
    int64_t holeBlocks = (data - offset) / blockBytes;
    walk.result.skipped += holeBlocks;
    first += holeBlocks;
    count -= holeBlocks;
    if (count == 0) return true;
    size_t bytes = static_cast<size_t>(count * blockBytes);
    if (ReadVolumeBytes(walk.run.volume, first * blockBytes, walk.buffer.get(), bytes) != Fault::None)
        return WriteBlocks(walk, first, count, 0);
    int64_t dirtyFrom = -1;  // the first block of the stretch to write, or -1
    for (int64_t block = 0; block <= count; ++block) {
        bool zeros = block == count ||
                     AllZeros(walk.buffer.get() + block * blockBytes, static_cast<size_t>(blockBytes));
        if (!zeros && dirtyFrom < 0) dirtyFrom = block;
        if (zeros && dirtyFrom >= 0) {
            if (!WriteBlocks(walk, first + dirtyFrom, block - dirtyFrom, static_cast<size_t>(dirtyFrom * blockBytes)))
                return false;
            dirtyFrom = -1;
        }
        if (zeros && block < count) walk.result.skipped += 1;
    }
    return true;
}

// After every run: the dots reached so far on the progress line, the share
// of the free blocks still left in the title (as the fill computes its
// share, in the extended format), and a look for a reason to stop.
Interruption ProgressAndPoll(Walk& walk) {
    int64_t freeBlocks = walk.run.freeBlocks;
    int dotsDue = static_cast<int>(walk.blocksDone * PROGRESS_DOTS / std::max<int64_t>(freeBlocks, 1));
    for (; walk.dotsShown < dotsDue; ++walk.dotsShown) ConsoleWrite(".");
    Extended fraction = Divide(ToExtended(freeBlocks - walk.blocksDone), ToExtended(std::max<int64_t>(freeBlocks, 1)),
                               Rounding::NearestEven);
    ShowTitle(FormatNumber(Multiply(fraction, ToExtended(PERCENT)), "###.0") + "%");
    return PollInterruption();
}

}  // namespace

int64_t CountFreeBlocks(const OfflineVolume& volume) {
    int64_t free = 0;
    BlockExtent extent = {};
    for (int64_t from = 0; NextFreeExtent(volume, from, extent) == Fault::None; from = extent.first + extent.count)
        free += extent.count;
    return free;
}

WalkResult WipeFreeBlocks(const OfflineRun& run) {
    Walk walk{run, RunBuffer(static_cast<uint8_t*>(::operator new(RUN_BYTES, std::align_val_t{OFFLINE_BUFFER_ALIGNMENT}))),
              0, 0, WalkResult{0, 0, Interruption::None, -1}};
    const int64_t runBlocks = static_cast<int64_t>(RUN_BYTES) / run.figures.blockBytes;
    BlockExtent extent = {};
    for (int64_t from = 0; NextFreeExtent(run.volume, from, extent) == Fault::None; from = extent.first + extent.count) {
        for (int64_t first = extent.first; first < extent.first + extent.count; first += runBlocks) {
            int64_t count = std::min(runBlocks, extent.first + extent.count - first);
            if (!WipeRun(walk, first, count)) return walk.result;
            walk.blocksDone += count;
            walk.result.interruption = ProgressAndPoll(walk);
            if (walk.result.interruption != Interruption::None) return walk.result;
        }
    }
    // A volume without a free block still gets its line's dots.
    for (; walk.dotsShown < PROGRESS_DOTS; ++walk.dotsShown) ConsoleWrite(".");
    return walk.result;
}
