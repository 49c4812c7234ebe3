// The check that the volume's free space falls as the work files fill it.
#pragma once

#include <cstdint>

// Work files in a row whose free-space figure fell by less than half of what
// they took before the fill gives up on the volume. One such file is what a
// figure that lags its writes by a file, or another program freeing space
// meanwhile, also gives.
constexpr int SHORT_FALLS_IN_A_ROW = 2;
// Below this a file may live in the file system's own records (NTFS keeps a
// small file inside its MFT record, btrfs inline), taking no cluster at all;
// such files neither count nor break a row.
constexpr int64_t SPACE_CHECK_MIN_BYTES = 4096;

struct SpaceCheck {
    int shortFallsInARow;
};

// After each work file: the figures reported before and after it, the bytes
// the file took and the bytes meant for it. True once the volume is seen to
// store zeros without using their space.
bool ZerosTakeNoSpace(SpaceCheck& check, int64_t freeBefore, int64_t freeAfter, int64_t stored, int64_t meant);
