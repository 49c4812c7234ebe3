// Output: lines on standard output, error lines where the system keeps them
// (standard error on Linux, standard output on Windows), and the pause of the
// restore. Each line ends as the system's lines do.
#pragma once

#include <cstdint>

#include "text/text.h"

void ConsoleWrite(const ByteText& text);
void ConsoleWriteLine(const ByteText& text);
// A line that says what went wrong: "Not found", "Error: ..." and the lines
// that go on from them.
void ConsoleWriteErrorLine(const ByteText& text);
void SleepMilliseconds(uint32_t milliseconds);
