// The text codes the system converts between: the bytes the program prints
// and names files with (the ANSI code page on Windows) and UTF-16, and the
// upper case of a UTF-16 text. The system converts them so that the program
// makes of a text what the system's own file and console calls make of it.
#pragma once

#include <string>

// The bytes as UTF-16; the empty text when the system refuses them.
std::u16string ToUtf16(const std::string& bytes);
// The text as bytes, with the system's best fit for what the code lacks; the
// empty text when the system refuses it.
std::string ToAnsi(const std::u16string& text);
// The text as bytes without best fit: `exact` is false when the bytes do not
// give back the same text (the code lacks a character, and its default
// character stands in its place).
std::string ToAnsiExact(const std::u16string& text, bool& exact);
// The text in upper case, by the system's rules; a text the system refuses
// stays as it is.
std::u16string ToUpper(const std::u16string& text);
