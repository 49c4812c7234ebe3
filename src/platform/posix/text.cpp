// The text calls: conversions between UTF-16 and the ANSI code page (UTF-8
// with escaped bytes, see utf8.cpp), upper-casing and the current directory.
#include <cstring>

#include "platform/unicode_upper.h"
#include "platform/utf16.h"
#include "posix_internal.h"

namespace {

// Escapes of bytes that are not UTF-8; no valid sequence ever decodes to one.
bool IsEscapedByte(char16_t unit) { return unit >= 0xDC80 && unit <= 0xDCFF; }

bool KnownCodePage(UINT codePage) { return codePage == CP_ACP || codePage == CP_UTF8; }

size_t WideLengthOf(LPCWSTR text, int length) {
    if (length >= 0) return static_cast<size_t>(length);
    size_t units = 0;
    while (text[units] != 0) ++units;
    return units + 1;  // the terminator is converted too
}

// Lone surrogates that stand for no byte come out as U+FFFD: the one case in
// which the code page lacks a character.
bool HasUnmappableUnit(const char16_t* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        char16_t unit = text[i];
        if (StartsSurrogatePair(text, length, i)) {
            ++i;
        } else if (IsSurrogate(unit) && !IsEscapedByte(unit)) {
            return true;
        }
    }
    return false;
}

// Windows' rule for every conversion: a capacity of 0 asks for the size, a
// result that does not fit is an error and nothing counts as written.
template <typename Unit, typename Text>
int CopyOut(const Text& result, Unit* out, int capacity) {
    if (result.size() > static_cast<size_t>(INT32_MAX)) return posix::FailWith(ERROR_INVALID_PARAMETER, 0);
    int size = static_cast<int>(result.size());
    if (capacity == 0) return size;
    if (size > capacity) return posix::FailWith(ERROR_INSUFFICIENT_BUFFER, 0);
    std::memcpy(out, result.data(), result.size() * sizeof(Unit));
    return size;
}

}  // namespace

using namespace posix;

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideText, int wideLength, LPSTR bytes,
                        int byteCapacity, LPCSTR defaultChar, LPBOOL usedDefaultChar) {
    if (!KnownCodePage(codePage) || wideText == nullptr || wideLength == 0 || wideLength < -1 || byteCapacity < 0 ||
        (bytes == nullptr && byteCapacity > 0))
        return FailWith(ERROR_INVALID_PARAMETER, 0);
    // The ANSI code page is UTF-8, and takes UTF-8's rules: no default
    // character, no flag but the one that refuses what has no bytes.
    if (defaultChar != nullptr || usedDefaultChar != nullptr) return FailWith(ERROR_INVALID_PARAMETER, 0);
    if ((flags & ~WC_ERR_INVALID_CHARS) != 0) return FailWith(ERROR_INVALID_FLAGS, 0);
    size_t length = WideLengthOf(wideText, wideLength);
    if ((flags & WC_ERR_INVALID_CHARS) != 0 && HasUnmappableUnit(wideText, length))
        return FailWith(ERROR_NO_UNICODE_TRANSLATION, 0);
    return CopyOut(Utf16ToBytes(wideText, length), bytes, byteCapacity);
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR bytes, int byteLength, LPWSTR wideText,
                        int wideCapacity) {
    if (!KnownCodePage(codePage) || bytes == nullptr || byteLength == 0 || byteLength < -1 || wideCapacity < 0 ||
        (wideText == nullptr && wideCapacity > 0))
        return FailWith(ERROR_INVALID_PARAMETER, 0);
    // UTF-8, the ANSI code page too, takes no precomposed flag, and the
    // program asks for no other: a byte that is not UTF-8 becomes its escape.
    if (flags != 0) return FailWith(ERROR_INVALID_FLAGS, 0);
    size_t length = byteLength >= 0 ? static_cast<size_t>(byteLength) : std::strlen(bytes) + 1;
    return CopyOut(BytesToUtf16(bytes, length), wideText, wideCapacity);
}

DWORD CharUpperBuffW(LPWSTR text, DWORD length) {
    if (text == nullptr) return 0;
    for (DWORD i = 0; i < length; ++i) text[i] = UnicodeSimpleUpper(text[i]);
    return length;
}

DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer) {
    std::u16string directory;
    if (!WindowsCurrentDirectory(directory)) return 0;
    DWORD length = static_cast<DWORD>(directory.size());
    if (buffer == nullptr || bufferLength <= length) return length + 1;  // the size it needs, terminator included
    std::memcpy(buffer, directory.c_str(), (directory.size() + 1) * sizeof(char16_t));
    return length;
}

UINT GetACP() { return CP_UTF8; }
