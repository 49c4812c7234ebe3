// The block of zero bytes the fill writes from.
#include "files/files.h"

// The block lives in memory the system hands out already zero (VirtualAlloc),
// allocated read-only and never written by the program: memory it filled with
// zeros itself would cost a store per byte and keep all 53,687,091 bytes of a
// full-size slice resident, while untouched pages cost no filling, and on
// Linux every one of them is the kernel's single shared zero page.
std::string_view ZerosOfSize(ZeroBlock& block, uint32_t count) {
    if (block.bytes != nullptr && block.size == count) return std::string_view(block.bytes, block.size);
    ReleaseZeros(block);
    if (count == 0) return std::string_view();
    auto allocated = GuardedSystemCall(
        [&] { return VirtualAlloc(nullptr, count, MEM_COMMIT | MEM_RESERVE, PAGE_READONLY); }, nullptr);
    if (allocated.failed) return std::string_view();
    block.bytes = static_cast<const char*>(allocated.value);
    block.size = count;
    return std::string_view(block.bytes, block.size);
}

// Nothing to report if the system will not take the block back: it goes with
// the process.
void ReleaseZeros(ZeroBlock& block) {
    if (block.bytes == nullptr) return;
    LPVOID address = const_cast<char*>(block.bytes);
    GuardedSystemCall([&] { return VirtualFree(address, 0, MEM_RELEASE); }, FALSE);
    block.bytes = nullptr;
    block.size = 0;
}

ZeroBlock::~ZeroBlock() { ReleaseZeros(*this); }
