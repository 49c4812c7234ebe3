// The console's output, title and pause on Windows. Error lines have no
// stream of their own there: every line goes to standard output, in the
// order written.
#include "platform/console.h"
#include "platform/text_codes.h"
#include "platform/win32/console_handles.h"
#include "platform/win32/guard.h"

void WriteOutput(Stream, const char* bytes, size_t count) {
    DWORD length = static_cast<DWORD>(count);
    DWORD written = 0;
    GuardedSystemCall([&] { return WriteFile(consoleHandles.stdOutput, bytes, length, &written, nullptr); }, FALSE);
}

void SetTitle(const std::string& title) { SetConsoleTitleW(WidePtr(ToUtf16(title).c_str())); }

void Pause(uint32_t milliseconds) { Sleep(milliseconds); }
