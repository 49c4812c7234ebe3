// Upper-casing and the conversions between UTF-16 and the ANSI code page, all
// done by the system so that they match what its file and console calls
// make of the same texts.
#include "platform/text_codes.h"

#include <climits>

#include "platform/win32/guard.h"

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
bool ToAnsiWithoutBestFit(const std::u16string& text, std::string& bytes, bool& usedDefault) {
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

std::u16string ToUpper(const std::u16string& text) {
    std::u16string upper = text;
    if (upper.empty() || !FitsSystemLength(upper.size())) return upper;
    GuardedSystemCall([&] { return CharUpperBuffW(WidePtr(&upper[0]), static_cast<DWORD>(upper.size())); }, 0);
    return upper;
}

std::string ToAnsi(const std::u16string& text) {
    if (text.empty() || !FitsSystemLength(text.size())) return std::string();
    const WCHAR* wide = WidePtr(text.data());
    int wideLength = static_cast<int>(text.size());
    auto needed = GuardedSystemCall(
        [&] { return WideCharToMultiByte(CP_ACP, 0, wide, wideLength, nullptr, 0, nullptr, nullptr); }, 0);
    if (needed.failed) return std::string();
    std::string bytes(static_cast<size_t>(needed.value), '\0');
    auto written = GuardedSystemCall(
        [&] { return WideCharToMultiByte(CP_ACP, 0, wide, wideLength, &bytes[0], needed.value, nullptr, nullptr); },
        0);
    if (written.failed) return std::string();
    bytes.resize(static_cast<size_t>(written.value));
    return bytes;
}

std::string ToAnsiExact(const std::u16string& text, bool& exact) {
    exact = true;
    if (text.empty()) return std::string();
    std::string bytes;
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

std::u16string ToUtf16(const std::string& text) {
    if (text.empty() || !FitsSystemLength(text.size())) return std::u16string();
    int byteLength = static_cast<int>(text.size());
    DWORD flags = AnsiIsUtf8() ? 0 : MB_PRECOMPOSED;
    auto needed =
        GuardedSystemCall([&] { return MultiByteToWideChar(CP_ACP, flags, text.data(), byteLength, nullptr, 0); }, 0);
    if (needed.failed) return std::u16string();
    std::u16string wide(static_cast<size_t>(needed.value), u'\0');
    auto written = GuardedSystemCall(
        [&] { return MultiByteToWideChar(CP_ACP, flags, text.data(), byteLength, WidePtr(&wide[0]), needed.value); },
        0);
    if (written.failed) return std::u16string();
    wide.resize(static_cast<size_t>(written.value));
    return wide;
}
