#include "text/text.h"

int TextCompare(const ByteText&, const ByteText&) { return 0; }
int TextCompare(const Utf16Text&, const Utf16Text&) { return 0; }
int64_t Length(const ByteText& text) { return static_cast<int64_t>(text.size()); }
ByteText TrimBlanks(const ByteText& text) { return text; }
ByteText Mid(const ByteText&, int64_t, int64_t) { return ByteText(); }
Utf16Text Mid(const Utf16Text&, int64_t, int64_t) { return Utf16Text(); }
ByteText TrimTrailing(const ByteText& text, const ByteText&) { return text; }
Utf16Text TrimTrailing(const Utf16Text& text, const Utf16Text&) { return text; }
ByteText CharRange(int, int) { return ByteText(); }
ByteText CharText(int code) { return ByteText(1, static_cast<char>(code)); }
int64_t FindAnyOf(int64_t, const ByteText&, const ByteText&) { return 0; }
ByteText ToUpperBytes(const ByteText& text) { return text; }
int CharCode(const ByteText&, int64_t) { return -1; }
std::vector<char> CopyToZBuffer(const ByteText&, size_t size) { return std::vector<char>(size, 0); }
