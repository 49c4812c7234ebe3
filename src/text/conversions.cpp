// Upper-casing and the conversions between UTF-16 and the ANSI code page, all
// done by the system so that they match what its file and console calls
// make of the same texts.
#include <climits>

#include "text/text.h"

namespace {

// The system calls take int lengths; a longer text is one the system refuses
// (ToUpper's leaves such a text as it is).
bool FitsSystemLength(size_t length) { return length <= static_cast<size_t>(INT_MAX); }

}  // namespace

Utf16Text ToUpper(const Utf16Text& text) {
    Utf16Text upper = text;
    if (upper.empty() || !FitsSystemLength(upper.size())) return upper;
    GuardedSystemCall([&] { return CharUpperBuffW(WidePtr(&upper[0]), static_cast<DWORD>(upper.size())); });
    return upper;
}

ByteText ToAnsi(const Utf16Text& text) {
    if (text.empty() || !FitsSystemLength(text.size())) return ByteText();
    const WCHAR* wide = WidePtr(text.data());
    int wideLength = static_cast<int>(text.size());
    auto needed = GuardedSystemCall(
        [&] { return WideCharToMultiByte(CP_ACP, 0, wide, wideLength, nullptr, 0, nullptr, nullptr); });
    if (needed.value <= 0) return ByteText();
    ByteText bytes(static_cast<size_t>(needed.value), '\0');
    auto written = GuardedSystemCall(
        [&] { return WideCharToMultiByte(CP_ACP, 0, wide, wideLength, &bytes[0], needed.value, nullptr, nullptr); });
    if (written.value <= 0) return ByteText();
    bytes.resize(static_cast<size_t>(written.value));
    return bytes;
}

Utf16Text ToUtf16(const ByteText& text) {
    if (text.empty() || !FitsSystemLength(text.size())) return Utf16Text();
    int byteLength = static_cast<int>(text.size());
    auto needed = GuardedSystemCall(
        [&] { return MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text.data(), byteLength, nullptr, 0); });
    if (needed.value <= 0) return Utf16Text();
    Utf16Text wide(static_cast<size_t>(needed.value), u'\0');
    auto written = GuardedSystemCall([&] {
        return MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text.data(), byteLength, WidePtr(&wide[0]), needed.value);
    });
    if (written.value <= 0) return Utf16Text();
    wide.resize(static_cast<size_t>(written.value));
    return wide;
}
