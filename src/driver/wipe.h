// The wipe driver: the main routine and the volume size functions.
#pragma once

#include <cstdint>

#include "text/text.h"

int32_t WipeMain();

int64_t DiskTotalBytes(const ByteText& driveLetter);
int64_t DiskFreeBytes(const ByteText& driveLetter);
