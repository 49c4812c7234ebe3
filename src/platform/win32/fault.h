// The Windows backend's one translation of the system's codes into faults.
#pragma once

#include "platform/fault.h"
#include "platform/platform.h"

// The fault that a failed call's last error stands for; never None, since
// the call failed even where it left no code.
Fault FaultOfFailure(DWORD code);
