// Output to standard output and the console title.
#pragma once

#include "base/guard.h"
#include "text/text.h"

constexpr char LINE_END[] = "\r\n";

void ConsoleWrite(const ByteText& text);
void ConsoleWriteLine(const ByteText& text);
void SetConsoleTitleText(const Utf16Text& title);
void SleepMilliseconds(DWORD milliseconds);
