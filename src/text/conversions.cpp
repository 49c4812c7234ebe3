#include "text/text.h"

Utf16Text ToUpper(const Utf16Text& text) { return text; }
ByteText ToAnsi(const Utf16Text&) { return ByteText(); }
Utf16Text ToUtf16(const ByteText&) { return Utf16Text(); }
