// Paths as the program shows them: control characters from the file system
// never reach the terminal.
//
// A folder name may hold any character but the separator, and a terminal
// acts on control characters: an escape sequence in a name could set the
// window title or the colours, a line end could split the program's lines.
// Each of these becomes "?" in what is printed (never in what is worked on):
//  - C0, U+0000 to U+001F, and DEL, U+007F;
//  - C1, U+0080 to U+009F: 8-bit terminals take these as controls too (0x9B
//    is CSI). In UTF-8 they are the two bytes C2 80 to C2 9F; in a Windows
//    code page such as 1252 the bytes 0x80 to 0x9F are mostly printable
//    characters and stay, and only the few the page leaves undefined, which
//    convert to U+0080 to U+009F, are replaced;
//  - a lone surrogate, which is no character: Windows cannot show it in any
//    code page, and the POSIX layer carries a byte that is not UTF-8 as one,
//    which may be 0x80 to 0x9F itself.
// The test is made on the text's characters, after the system's own
// conversion from the code page, so it means the same on every system.
#include "platform/utf16.h"
#include "text/text.h"

namespace {

constexpr char SHOWN_INSTEAD = '?';
constexpr char16_t LAST_C0 = 0x1F;
constexpr char16_t DEL = 0x7F;
constexpr char16_t FIRST_C1 = 0x80;
constexpr char16_t LAST_C1 = 0x9F;
static_assert(LAST_C1 - FIRST_C1 + 1 == 32, "C1 has 32 controls");

bool IsControl(char16_t unit) { return unit <= LAST_C0 || unit == DEL || (unit >= FIRST_C1 && unit <= LAST_C1); }

// Without a conversion to go by, only printable ASCII is shown.
ByteText PrintableBytes(const ByteText& text) {
    ByteText shown = text;
    for (char& byte : shown) {
        unsigned char code = static_cast<unsigned char>(byte);
        if (code <= LAST_C0 || code >= DEL) byte = SHOWN_INSTEAD;
    }
    return shown;
}

}  // namespace

ByteText PrintableText(const ByteText& text) {
    if (text.empty()) return text;
    Utf16Text wide = ToUtf16(text);
    if (wide.empty()) return PrintableBytes(text);
    bool changed = false;
    for (size_t i = 0; i < wide.size(); ++i) {
        char16_t unit = wide[i];
        if (StartsSurrogatePair(wide.data(), wide.size(), i)) {
            ++i;  // a pair: one character beyond the first plane
            continue;
        }
        if (IsControl(unit) || IsSurrogate(unit)) {
            wide[i] = SHOWN_INSTEAD;
            changed = true;
        }
    }
    if (!changed) return text;
    ByteText shown = ToAnsi(wide);
    return shown.empty() ? PrintableBytes(text) : shown;
}
