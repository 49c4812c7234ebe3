// The block of zero bytes the fill writes from.
#include "files/files.h"

// The block lives in memory the system hands out already zero, allocated
// read-only and never written by the program: memory it filled with zeros
// itself would cost a store per byte and keep all 53,687,091 bytes of a
// full-size slice resident, while untouched pages cost no filling, and on
// Linux every one of them is the kernel's single shared zero page.
std::string_view ZerosOfSize(ZeroBlock& block, uint32_t count) {
    if (block.bytes != nullptr && block.size == count) return std::string_view(block.bytes, block.size);
    ReleaseZeros(block);
    if (count == 0) return std::string_view();
    const char* bytes = ZeroBytes(count);
    if (bytes == nullptr) return std::string_view();
    block.bytes = bytes;
    block.size = count;
    return std::string_view(block.bytes, block.size);
}

// Nothing to report if the system will not take the block back: it goes with
// the process.
void ReleaseZeros(ZeroBlock& block) {
    if (block.bytes == nullptr) return;
    ReleaseZeroBytes(block.bytes, block.size);
    block.bytes = nullptr;
    block.size = 0;
}

ZeroBlock::~ZeroBlock() { ReleaseZeros(*this); }
