// The guard's old place, for the core files that still make system calls of
// their own until they are moved into the Windows backend.
#pragma once

#include "platform/win32/guard.h"
