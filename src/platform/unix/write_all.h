// The one loop that writes all of a run of bytes to a descriptor.
#pragma once

#include <cstddef>

namespace native {

// Writes the bytes in pieces of at most 1 MiB (write_all.cpp says why), each
// again from where a partial write left it, until all are written or a write
// fails or stores nothing. Returns how many were written; `error` is the errno
// of the write that failed, 0 when all were written or a write stored nothing.
size_t WriteAllOf(int fd, const char* bytes, size_t size, int& error);

}  // namespace native
