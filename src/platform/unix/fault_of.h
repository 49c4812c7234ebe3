// errno as the program's faults: the one translation, in fault.cpp.
#pragma once

#include "platform/fault.h"

namespace native {

// The fault an errno stands for, whatever call set it.
Fault FaultOfErrno(int error);

// The same for a call the system may simply not offer here (a trim, a
// file-system control): the answers that say so are NotOffered, the rest as
// FaultOfErrno.
Fault FaultOfOptionalCall(int error);

}  // namespace native
