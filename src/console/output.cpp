// Output is unbuffered: each text is one system write and each line end
// another, so a progress dot is visible the moment its write returns.
#include "console/output.h"

#include "console/process.h"

namespace {

void WriteBytes(ErrorSlot& slot, const char* bytes, DWORD length) {
    DWORD written = 0;
    auto call = GuardedSystemCall(
        [&] { return WriteFile(consoleHandles.stdOutput, bytes, length, &written, nullptr); });
    if (call.Failed()) {
        RecordError(slot, call.errorNumber);
    } else if (written < length) {
        RecordError(slot, ERR_SHORT_WRITE);
    }
}

}  // namespace

void ConsoleWrite(ErrorSlot& slot, const ByteText& text) {
    if (text.empty()) return;
    WriteBytes(slot, text.data(), static_cast<DWORD>(text.size()));
}

void ConsoleWriteLine(ErrorSlot& slot, const ByteText& text) {
    ConsoleWrite(slot, text);
    WriteBytes(slot, LINE_END, sizeof LINE_END - 1);
}

void SetConsoleTitleText(const Utf16Text& title) { SetConsoleTitleW(WidePtr(title.c_str())); }

void SleepMilliseconds(DWORD milliseconds) { Sleep(milliseconds); }
