// The process's current directory as the system reports it.
#include "text/text.h"

#include "base/guard.h"

namespace {

constexpr DWORD CURRENT_DIRECTORY_ROOM = 260;
static_assert(CURRENT_DIRECTORY_ROOM == MAX_PATH, "room for the longest ordinary path");

// The directory can change between asking for its size and reading it, so
// a reading that still does not fit asks again, a few times.
constexpr int CURRENT_DIRECTORY_TRIES = 4;

}  // namespace

Utf16Text CurrentDirectory() {
    Utf16Text buffer(CURRENT_DIRECTORY_ROOM, u'\0');
    for (int attempt = 0; attempt < CURRENT_DIRECTORY_TRIES; ++attempt) {
        DWORD room = static_cast<DWORD>(buffer.size());
        auto length = GuardedSystemCall([&] { return GetCurrentDirectoryW(room, WidePtr(&buffer[0])); }, 0);
        if (length.failed) return Utf16Text();
        // On success the length leaves out the terminator; when the buffer is
        // too small the system gives the size it needs, terminator included.
        if (length.value < room) {
            buffer.resize(length.value);
            return buffer;
        }
        buffer.assign(length.value, u'\0');
    }
    return Utf16Text();
}
