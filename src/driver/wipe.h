// The wipe driver: the main routine and the volume size functions.
#pragma once

#include <cstdint>

#include "driver/run_state.h"

int32_t WipeMain();

// A byte count of the volume that holds the target folder, or VOLUME_QUERY_FAILED
// when the system cannot tell: a volume it cannot measure is not a full one.
constexpr int64_t VOLUME_QUERY_FAILED = -1;
int64_t DiskTotalBytes(const Target& target);
int64_t DiskFreeBytes(const Target& target);
