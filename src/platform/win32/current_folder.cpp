// The process's current folder as the system reports it, in the code page's
// bytes.
#include "platform/win32/guard.h"
#include "platform/folder.h"
#include "platform/win32/fault.h"
#include "platform/text_codes.h"

#include "platform/win32/guard.h"

namespace {

constexpr DWORD CURRENT_DIRECTORY_ROOM = 260;
static_assert(CURRENT_DIRECTORY_ROOM == MAX_PATH, "room for the longest ordinary path");

// The directory can change between asking for its size and reading it, so
// a reading that still does not fit asks again, a few times.
constexpr int CURRENT_DIRECTORY_TRIES = 4;

struct Directory {
    Fault fault;
    std::u16string text;
};

Directory CurrentDirectory() {
    std::u16string buffer(CURRENT_DIRECTORY_ROOM, u'\0');
    for (int attempt = 0; attempt < CURRENT_DIRECTORY_TRIES; ++attempt) {
        DWORD room = static_cast<DWORD>(buffer.size());
        auto length = GuardedSystemCall([&] { return GetCurrentDirectoryW(room, WidePtr(&buffer[0])); }, 0);
        if (length.failed) return Directory{FaultOfSystemCode(length.systemCode), std::u16string()};
        // On success the length leaves out the terminator; when the buffer is
        // too small the system gives the size it needs, terminator included.
        if (length.value < room) {
            buffer.resize(length.value);
            return Directory{Fault::None, buffer};
        }
        buffer.assign(length.value, u'\0');
    }
    return Directory{Fault::Other, std::u16string()};
}

}  // namespace

FolderText CurrentFolderText() {
    Directory directory = CurrentDirectory();
    bool exact = true;
    std::string text = ToAnsiExact(directory.text, exact);
    return FolderText{directory.fault, text, exact};
}
