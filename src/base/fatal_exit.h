// The end of the process after a failure nothing can recover from.
#pragma once

#include "platform/platform.h"

constexpr UINT EXIT_FATAL = 255;

// Ends at once, with none of the shut-down steps; only the console, which
// is the user's, gets its code page back.
[[noreturn]] void FatalExit();
