// Output is unbuffered: each text is one system write and each line end
// another, so a progress dot is visible the moment its write returns.
#include "console/output.h"

#include <cstring>

#include "platform/console.h"
#include "platform/speech.h"

namespace {

void WriteLineTo(Stream stream, const ByteText& text) {
    if (!text.empty()) WriteOutput(stream, text.data(), text.size());
    const char* end = SystemSpeech().lineEnd;
    WriteOutput(stream, end, std::strlen(end));
}

}  // namespace

void ConsoleWrite(const ByteText& text) {
    if (text.empty()) return;
    WriteOutput(Stream::Lines, text.data(), text.size());
}

void ConsoleWriteLine(const ByteText& text) { WriteLineTo(Stream::Lines, text); }

void ConsoleWriteErrorLine(const ByteText& text) { WriteLineTo(Stream::Errors, text); }

void SleepMilliseconds(uint32_t milliseconds) { Pause(milliseconds); }
