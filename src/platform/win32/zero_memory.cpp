// Memory the system hands out already zero, for the fill's writes.
#include "platform/win32/guard.h"
#include "platform/work_file.h"

const char* ZeroBytes(uint32_t count) {
    auto allocated = GuardedSystemCall(
        [&] { return VirtualAlloc(nullptr, count, MEM_COMMIT | MEM_RESERVE, PAGE_READONLY); }, nullptr);
    if (allocated.failed) return nullptr;
    return static_cast<const char*>(allocated.value);
}

void ReleaseZeroBytes(const char* bytes, uint32_t) {
    LPVOID address = const_cast<char*>(bytes);
    GuardedSystemCall([&] { return VirtualFree(address, 0, MEM_RELEASE); }, FALSE);
}
