// The standard descriptors the process was started without.
#pragma once

namespace native {

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null.
void OpenMissingStandardDescriptors();

}  // namespace native
