// Work files whose zeros take their full space on the volume.
#pragma once

#include "platform/platform.h"

// Turns the file system's compression off for a file that was just created
// and holds no data yet. Where the system has no such thing, or refuses, the
// file stays as it is; the fill notices a volume that still does not fill.
void TurnCompressionOff(HANDLE file);
