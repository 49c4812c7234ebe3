// Writing a large write out while the next one is copied (writeback.cpp).
#pragma once

#include <cstddef>

#include "open_work_file.h"

namespace native {

// Starts writing out the `written` bytes just stored before the file's
// position, and waits for an earlier stretch; a refusal seen in the wait is
// kept in the file's record for its flush.
void StartWriteback(OpenWorkFile& file, size_t written);
// The first write-out the device refused that the file's flush has not yet
// reported (an errno), or 0; reported once.
int TakeWritebackError(OpenWorkFile& file);

}  // namespace native
