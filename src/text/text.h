// Byte texts, UTF-16 texts and the operations the program builds its lines,
// titles and paths with.
#pragma once

#include <cstdint>
#include <string>

#include "platform/text_codes.h"

// A length-counted run of bytes in the system's ANSI code page; may hold 0.
using ByteText = std::string;
// A length-counted run of UTF-16 code units.
using Utf16Text = std::u16string;

constexpr char BLANK = ' ';

// Keeps the process's command line, as the system gave it at start-up.
void UseCommandLine(const Utf16Text& line);
Utf16Text CommandTail();
// The tail with the quotes of a quoted first argument resolved.
Utf16Text CommandArgument();
// The first argument alone, its quotes resolved: a folder path may hold
// blanks, and what follows it is another argument.
Utf16Text FirstArgument();

// Negative, zero or positive as the first text is less than, equal to or
// greater than the second.
int TextCompare(const ByteText& first, const ByteText& second);
int TextCompare(const Utf16Text& first, const Utf16Text& second);

int64_t Length(const ByteText& text);
ByteText TrimBlanks(const ByteText& text);
ByteText Mid(const ByteText& text, int64_t start, int64_t count);
ByteText TrimTrailing(const ByteText& text, const ByteText& pattern);
ByteText CharRange(int first, int last);
int64_t FindAnyOf(int64_t start, const ByteText& text, const ByteText& set);
// The text as it may be printed: each control character (C0, DEL, C1) and
// each lone surrogate shown as "?". For paths from the file system.
ByteText PrintableText(const ByteText& text);
