// Output is unbuffered: each text is one system write and each line end
// another, so a progress dot is visible the moment its write returns.
#include "console/output.h"

#include "console/console.h"

namespace {

// Output that does not reach its reader (a closed pipe, a full disk) is no
// reason to stop the wipe, which is what the run is for.
void WriteBytes(const char* bytes, DWORD length) {
    DWORD written = 0;
    GuardedSystemCall([&] { return WriteFile(consoleHandles.stdOutput, bytes, length, &written, nullptr); }, FALSE);
}

}  // namespace

void ConsoleWrite(const ByteText& text) {
    if (text.empty()) return;
    WriteBytes(text.data(), static_cast<DWORD>(text.size()));
}

void ConsoleWriteLine(const ByteText& text) {
    ConsoleWrite(text);
    WriteBytes(LINE_END, sizeof LINE_END - 1);
}

void SetConsoleTitleText(const Utf16Text& title) { SetConsoleTitleW(WidePtr(title.c_str())); }

void SleepMilliseconds(DWORD milliseconds) { Sleep(milliseconds); }
