// VirtualAlloc and VirtualFree over anonymous mappings.
//
// A private anonymous mapping reads as zero, as a new Windows allocation
// does; mapped read-only, every page of it that is read is the kernel's one
// shared zero page, so a block of any size costs no memory until something
// writes it, and nothing can. The pages are mapped when the block is made:
// a write that meets a page not yet mapped copies up to it, has the file
// system zero what it had prepared for the rest, takes the fault and starts
// over, once for every page of every new block, where mapping them all at
// once costs a fraction of that. munmap needs the length that VirtualFree
// does not pass, so the layer keeps the length of each live allocation.
#include <sys/mman.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "posix_internal.h"

using namespace posix;

namespace {

std::mutex allocationLock;
std::map<void*, SIZE_T>& Allocations() {
    static std::map<void*, SIZE_T> allocations;
    return allocations;
}

}  // namespace

// Only what the program asks for: a new allocation, reserved and committed at
// once, read-only.
LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect) {
    if (address != nullptr || size == 0 || (allocationType & MEM_COMMIT) == 0 ||
        (allocationType & ~(MEM_COMMIT | MEM_RESERVE)) != 0 || protect != PAGE_READONLY)
        return FailWith(ERROR_INVALID_PARAMETER, static_cast<LPVOID>(nullptr));
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (mapped == MAP_FAILED) return FailFromErrno(errno, static_cast<LPVOID>(nullptr));
    std::lock_guard<std::mutex> hold(allocationLock);
    Allocations()[mapped] = size;
    return mapped;
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType) {
    if (size != 0 || freeType != MEM_RELEASE) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
    SIZE_T length = 0;
    {
        std::lock_guard<std::mutex> hold(allocationLock);
        auto found = Allocations().find(address);
        if (found == Allocations().end()) return FailWith(ERROR_INVALID_ADDRESS, FALSE);
        length = found->second;
        Allocations().erase(found);
    }
    if (munmap(address, length) != 0) return FailFromErrno(errno, FALSE);
    return TRUE;
}
