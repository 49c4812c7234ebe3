// What the parts of an offline run share.
#pragma once

#include <cstdint>

#include "driver/interruption.h"
#include "platform/offline_volume.h"
#include "text/text.h"

struct OfflineRun {
    ByteText path;  // the argument, as the user gave it
    OfflineVolume volume;
    ExtFigures figures;
    int64_t freeBlocks;  // as the bitmap counts them before the walk
};

// How the walk over the free blocks ended.
struct WalkResult {
    int64_t written;  // blocks that now hold zeros
    int64_t skipped;  // blocks that held only zeros already, left as they were
    Interruption interruption;
    // The device refused the zeros: the byte where a write failed, or -1.
    int64_t refusedAt;
};

// Counts the free blocks the bitmap lists.
int64_t CountFreeBlocks(const OfflineVolume& volume);

// Writes zeros over every free block that does not hold only zeros, run by
// run in rising order, with the dots of the progress line and the share of
// the free blocks left in the title; stops at an interruption or at a write
// the device refuses.
WalkResult WipeFreeBlocks(const OfflineRun& run);
