// Output is unbuffered: each text is one system write and each line end
// another, so a progress dot is visible the moment its write returns.
#include "console/output.h"

#include "platform/console.h"

void ConsoleWrite(const ByteText& text) {
    if (text.empty()) return;
    WriteOutput(Stream::Lines, text.data(), text.size());
}

void ConsoleWriteLine(const ByteText& text) {
    ConsoleWrite(text);
    WriteOutput(Stream::Lines, LINE_END, sizeof LINE_END - 1);
}

void SleepMilliseconds(uint32_t milliseconds) { Pause(milliseconds); }
