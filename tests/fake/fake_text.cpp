// The fake's text calls: Windows-1252 as the ANSI code page, upper-casing by
// the same table as the POSIX layer, and the current directory.
#include <cstring>

#include "fake_internal.h"
#include "unicode_upper.h"

namespace fake {
namespace {

constexpr UINT WINDOWS_1252 = 1252;
constexpr char DEFAULT_CHAR = '?';

// Bytes 0x80 to 0x9F; the five that Windows-1252 leaves undefined stand for
// the C1 control of the same number, as they do on Windows. Every other byte
// is the code point of its own value.
constexpr char16_t HIGH_CONTROLS[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Best fit for Latin Extended-A (U+0100 to U+017F): the letter without its
// accent or stroke. Œ, œ, Š, š, Ÿ, Ž and ž have bytes of their own.
constexpr char LATIN_EXTENDED_A_BEST_FIT[] =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGg"
    "GgGgHhHhIiIiIiIiIiIiJjKkkLlLlLlL"
    "lLlNnNnNnnNnOoOoOo??RrRrRrSsSsSs"
    "SsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
static_assert(sizeof LATIN_EXTENDED_A_BEST_FIT == 0x80 + 1, "one letter per code point");

char16_t ByteToUnit(unsigned char byte) {
    return byte >= 0x80 && byte < 0xA0 ? HIGH_CONTROLS[byte - 0x80] : static_cast<char16_t>(byte);
}

// The byte for a unit; false when the code page has none and, where best fit
// is allowed, no best fit either.
bool UnitToByte(char16_t unit, bool bestFit, char& byte) {
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
        byte = static_cast<char>(unit);
        return true;
    }
    for (int i = 0; i < 32; ++i) {
        if (HIGH_CONTROLS[i] == unit) {
            byte = static_cast<char>(0x80 + i);
            return true;
        }
    }
    if (bestFit && unit >= 0x100 && unit < 0x180 && LATIN_EXTENDED_A_BEST_FIT[unit - 0x100] != DEFAULT_CHAR) {
        byte = LATIN_EXTENDED_A_BEST_FIT[unit - 0x100];
        return true;
    }
    return false;
}

bool KnownCodePage(UINT codePage) { return codePage == CP_ACP || codePage == WINDOWS_1252; }

template <typename Unit, typename Text>
int CopyOut(const char* function, const Text& result, Unit* out, int capacity) {
    int size = static_cast<int>(result.size());
    if (capacity != 0) {
        if (size > capacity) return Fail(ERROR_INSUFFICIENT_BUFFER, 0);
        std::memcpy(out, result.data(), result.size() * sizeof(Unit));
    }
    Succeed(function);
    return size;
}

std::u16string currentDirectory = u"C:\\";

}  // namespace

void ResetText() { currentDirectory = u"C:\\"; }
void SetCurrentDirectory(const std::u16string& path) { currentDirectory = path; }
const std::u16string& CurrentDirectoryPath() { return currentDirectory; }

}  // namespace fake

using namespace fake;

UINT GetACP() { return WINDOWS_1252; }

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideText, int wideLength, LPSTR bytes, int byteCapacity,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar) {
    if (ShouldFail("WideCharToMultiByte")) return 0;
    if (!KnownCodePage(codePage) || wideText == nullptr || wideLength == 0 || wideLength < -1 || byteCapacity < 0 ||
        (bytes == nullptr && byteCapacity > 0))
        return Fail(ERROR_INVALID_PARAMETER, 0);
    size_t length = wideLength >= 0 ? static_cast<size_t>(wideLength) : std::char_traits<char16_t>::length(wideText) + 1;
    std::string result;
    bool usedDefault = false;
    for (size_t i = 0; i < length; ++i) {
        char byte = 0;
        if (!UnitToByte(wideText[i], (flags & WC_NO_BEST_FIT_CHARS) == 0, byte)) {
            byte = defaultChar != nullptr ? *defaultChar : DEFAULT_CHAR;
            usedDefault = true;
        }
        result += byte;
    }
    if (usedDefaultChar != nullptr) *usedDefaultChar = usedDefault ? TRUE : FALSE;
    return CopyOut("WideCharToMultiByte", result, bytes, byteCapacity);
}

int MultiByteToWideChar(UINT codePage, DWORD, LPCSTR bytes, int byteLength, LPWSTR wideText, int wideCapacity) {
    if (ShouldFail("MultiByteToWideChar")) return 0;
    if (!KnownCodePage(codePage) || bytes == nullptr || byteLength == 0 || byteLength < -1 || wideCapacity < 0 ||
        (wideText == nullptr && wideCapacity > 0))
        return Fail(ERROR_INVALID_PARAMETER, 0);
    size_t length = byteLength >= 0 ? static_cast<size_t>(byteLength) : std::strlen(bytes) + 1;
    std::u16string result;
    for (size_t i = 0; i < length; ++i) result += ByteToUnit(static_cast<unsigned char>(bytes[i]));
    return CopyOut("MultiByteToWideChar", result, wideText, wideCapacity);
}

DWORD CharUpperBuffW(LPWSTR text, DWORD length) {
    if (ShouldFail("CharUpperBuffW")) return 0;
    if (text == nullptr) return 0;
    for (DWORD i = 0; i < length; ++i) text[i] = UnicodeSimpleUpper(text[i]);
    Succeed("CharUpperBuffW");
    return length;
}

DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer) {
    if (ShouldFail("GetCurrentDirectoryW")) return 0;
    DWORD length = static_cast<DWORD>(currentDirectory.size());
    Succeed("GetCurrentDirectoryW");
    if (buffer == nullptr || bufferLength <= length) return length + 1;  // the size it needs, terminator included
    std::memcpy(buffer, currentDirectory.c_str(), (currentDirectory.size() + 1) * sizeof(char16_t));
    return length;
}
