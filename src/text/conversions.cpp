// Upper-casing and the conversions between UTF-16 and the ANSI code page, all
// done by the system so that they match what its file and console calls
// make of the same texts.
#include <climits>

#include "text/text.h"

namespace {

// The system calls take int lengths; a longer text is one the system refuses
// (ToUpper's leaves such a text as it is).
bool FitsSystemLength(size_t length) { return length <= static_cast<size_t>(INT_MAX); }

// Where the program's manifest is honoured (Windows 10 version 1903 and
// later) the ANSI code page is UTF-8, and UTF-8 takes no flag but the one
// that refuses what it cannot convert: the precomposed flag, which is what
// it gives anyway, and the best-fit and default-character ones fail there.
bool AnsiIsUtf8() { return GetACP() == CP_UTF8; }

// The conversion that never puts one character for another: no best fit (Ā
// as A would name another folder), the code page's default character for
// what it lacks, and a note that it was used. False when the system refuses.
bool ToAnsiWithoutBestFit(const Utf16Text& text, ByteText& bytes, bool& usedDefault) {
    const WCHAR* wide = WidePtr(text.data());
    int wideLength = static_cast<int>(text.size());
    bool utf8 = AnsiIsUtf8();
    DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL defaultUsed = FALSE;
    LPBOOL usedPointer = utf8 ? nullptr : &defaultUsed;
    auto needed = GuardedSystemCall(
        [&] { return WideCharToMultiByte(CP_ACP, flags, wide, wideLength, nullptr, 0, nullptr, usedPointer); }, 0);
    if (needed.failed) return false;
    bytes.assign(static_cast<size_t>(needed.value), '\0');
    auto written = GuardedSystemCall(
        [&] {
            return WideCharToMultiByte(CP_ACP, flags, wide, wideLength, &bytes[0], needed.value, nullptr,
                                       usedPointer);
        },
        0);
    if (written.failed) return false;
    bytes.resize(static_cast<size_t>(written.value));
    usedDefault = defaultUsed != FALSE;
    return true;
}

}  // namespace

Utf16Text ToUpper(const Utf16Text& text) {
    Utf16Text upper = text;
    if (upper.empty() || !FitsSystemLength(upper.size())) return upper;
    GuardedSystemCall([&] { return CharUpperBuffW(WidePtr(&upper[0]), static_cast<DWORD>(upper.size())); }, 0);
    return upper;
}

ByteText ToAnsi(const Utf16Text& text) {
    if (text.empty() || !FitsSystemLength(text.size())) return ByteText();
    const WCHAR* wide = WidePtr(text.data());
    int wideLength = static_cast<int>(text.size());
    auto needed = GuardedSystemCall(
        [&] { return WideCharToMultiByte(CP_ACP, 0, wide, wideLength, nullptr, 0, nullptr, nullptr); }, 0);
    if (needed.failed) return ByteText();
    ByteText bytes(static_cast<size_t>(needed.value), '\0');
    auto written = GuardedSystemCall(
        [&] { return WideCharToMultiByte(CP_ACP, 0, wide, wideLength, &bytes[0], needed.value, nullptr, nullptr); },
        0);
    if (written.failed) return ByteText();
    bytes.resize(static_cast<size_t>(written.value));
    return bytes;
}

ByteText ToAnsiExact(const Utf16Text& text, bool& exact) {
    exact = true;
    if (text.empty()) return ByteText();
    ByteText bytes;
    bool usedDefault = false;
    if (!FitsSystemLength(text.size()) || !ToAnsiWithoutBestFit(text, bytes, usedDefault)) {
        exact = false;
        return ToAnsi(text);
    }
    // The round trip catches what the flags do not: a code page that maps
    // two characters to one byte sequence.
    exact = !usedDefault && ToUtf16(bytes) == text;
    return bytes;
}

Utf16Text ToUtf16(const ByteText& text) {
    if (text.empty() || !FitsSystemLength(text.size())) return Utf16Text();
    int byteLength = static_cast<int>(text.size());
    DWORD flags = AnsiIsUtf8() ? 0 : MB_PRECOMPOSED;
    auto needed =
        GuardedSystemCall([&] { return MultiByteToWideChar(CP_ACP, flags, text.data(), byteLength, nullptr, 0); }, 0);
    if (needed.failed) return Utf16Text();
    Utf16Text wide(static_cast<size_t>(needed.value), u'\0');
    auto written = GuardedSystemCall(
        [&] { return MultiByteToWideChar(CP_ACP, flags, text.data(), byteLength, WidePtr(&wide[0]), needed.value); },
        0);
    if (written.failed) return Utf16Text();
    wide.resize(static_cast<size_t>(written.value));
    return wide;
}
