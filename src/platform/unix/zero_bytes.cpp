// The zero bytes the fill writes from, as an anonymous mapping.
//
// A private anonymous mapping reads as zero; mapped read-only, every page of
// it that is read is the kernel's one shared zero page, so a block of any
// size costs no memory until something writes it, and nothing can. The pages
// are mapped when the block is made: a write that meets a page not yet
// mapped copies up to it, has the file system zero what it had prepared for
// the rest, takes the fault and starts over, once for every page of every new
// block, where mapping them all at once costs a fraction of that.
#include <sys/mman.h>

#include "platform/work_file.h"

const char* ZeroBytes(uint32_t count) {
    if (count == 0) return nullptr;
    void* mapped = mmap(nullptr, count, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return mapped == MAP_FAILED ? nullptr : static_cast<const char*>(mapped);
}

// Nothing to report if the system will not take the block back: it goes
// with the process.
void ReleaseZeroBytes(const char* bytes, uint32_t count) {
    if (bytes == nullptr || count == 0) return;
    munmap(const_cast<char*>(bytes), count);
}
