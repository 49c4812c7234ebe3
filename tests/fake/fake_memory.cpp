// The fake's VirtualAlloc and VirtualFree: zeroed blocks from the heap, with
// a record of the ones still allocated, so that a test can see how many
// blocks a run holds at a time and that it gives every one back.
#include <cstdlib>
#include <map>

#include "fake_internal.h"

namespace fake {
namespace {

std::map<void*, SIZE_T>& Blocks() {
    static std::map<void*, SIZE_T> blocks;
    return blocks;
}

}  // namespace

void ResetMemory() {
    for (auto& block : Blocks()) std::free(block.first);
    Blocks().clear();
}

std::vector<SIZE_T> LiveAllocations() {
    std::vector<SIZE_T> sizes;
    for (const auto& block : Blocks()) sizes.push_back(block.second);
    return sizes;
}

}  // namespace fake

using namespace fake;

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect) {
    if (ShouldFail("VirtualAlloc")) return nullptr;
    if (address != nullptr || size == 0 || (allocationType & MEM_COMMIT) == 0 ||
        (allocationType & ~(MEM_COMMIT | MEM_RESERVE)) != 0 || protect != PAGE_READONLY)
        return Fail(ERROR_INVALID_PARAMETER, static_cast<LPVOID>(nullptr));
    void* block = std::calloc(size, 1);
    if (block == nullptr) return Fail(ERROR_NOT_ENOUGH_MEMORY, static_cast<LPVOID>(nullptr));
    Blocks()[block] = size;
    Succeed("VirtualAlloc");
    return block;
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType) {
    if (ShouldFail("VirtualFree")) return FALSE;
    if (size != 0 || freeType != MEM_RELEASE) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    auto found = Blocks().find(address);
    if (found == Blocks().end()) return Fail(ERROR_INVALID_ADDRESS, FALSE);
    std::free(found->first);
    Blocks().erase(found);
    Succeed("VirtualFree");
    return TRUE;
}
