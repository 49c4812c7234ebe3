// A volume that compresses or deduplicates what it stores (compression the
// program could not turn off, deduplication, a thin or compressing device)
// takes the zeros of a work file in almost no space: its free space hardly
// falls, and the fill would go on for thousands of files without wiping a
// cluster. Such a volume is known by its own figures: on every other volume a
// work file that took all its bytes takes at least that many bytes of the
// free space, rounded up to whole clusters.
#include "driver/space_check.h"

bool ZerosTakeNoSpace(SpaceCheck& check, int64_t freeBefore, int64_t freeAfter, int64_t stored, int64_t meant) {
    // A file the volume did not take in full met the end of the free space,
    // which is what a volume that fills does.
    if (stored != meant) {
        check.shortFallsInARow = 0;
        return false;
    }
    if (stored < SPACE_CHECK_MIN_BYTES) return false;
    int64_t fell = freeBefore - freeAfter;
    if (fell * 2 >= stored) {
        check.shortFallsInARow = 0;
        return false;
    }
    check.shortFallsInARow += 1;
    return check.shortFallsInARow >= SHORT_FALLS_IN_A_ROW;
}
