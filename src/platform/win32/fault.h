// The Windows backend's one translation of a last error into the program's
// fault vocabulary.
#pragma once

#include "platform/fault.h"
#include "platform/platform.h"

// The fault a failed call's last error names. Narrow on purpose: only
// "file" and "path not found" are NotFound (an invalid name is no word that
// the name is free), and only ERROR_NOT_SUPPORTED is NotOffered.
Fault FaultOfSystemCode(DWORD systemCode);
