// Output to standard output, and the pause of the restore.
#pragma once

#include <cstdint>

#include "text/text.h"

constexpr char LINE_END[] = "\r\n";

void ConsoleWrite(const ByteText& text);
void ConsoleWriteLine(const ByteText& text);
void SleepMilliseconds(uint32_t milliseconds);
