// The text codes: the system's bytes are the names' bytes. File names on
// Linux are bytes, not characters, so the bytes are read as UTF-8 where they
// are valid, and every byte that does not start or continue a valid sequence
// stands for itself as U+DC80 to U+DCFF and turns back into the same byte:
// a name read from the system and handed back names the same file.
#include "platform/text_codes.h"

#include <cstdint>

#include "platform/utf16.h"

namespace {

constexpr char16_t ESCAPED_BYTE_BASE = 0xDC00;
constexpr char16_t FIRST_ESCAPED_BYTE = ESCAPED_BYTE_BASE + 0x80;
constexpr char16_t LAST_ESCAPED_BYTE = ESCAPED_BYTE_BASE + 0xFF;
// What a lone surrogate that stands for no byte becomes.
constexpr uint32_t REPLACEMENT_CHARACTER = 0xFFFD;

bool IsEscapedByte(char16_t unit) { return unit >= FIRST_ESCAPED_BYTE && unit <= LAST_ESCAPED_BYTE; }

// Length of the valid UTF-8 sequence at bytes[0], or 0 when it is not one
// (overlong forms, surrogates and values above U+10FFFF are not valid).
size_t ValidSequence(const unsigned char* bytes, size_t left, uint32_t& value) {
    unsigned char lead = bytes[0];
    size_t length;
    uint32_t minimum;
    if (lead < 0x80) {
        value = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, minimum = 0x80, value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, minimum = 0x800, value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, minimum = 0x10000, value = lead & 0x07;
    } else {
        return 0;
    }
    if (left < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) return 0;
        value = (value << 6) | (bytes[i] & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= HIGH_SURROGATE_FIRST && value <= LOW_SURROGATE_LAST)) return 0;
    return length;
}

void AppendUtf8(std::string& out, uint32_t value) {
    if (value < 0x80) {
        out += static_cast<char>(value);
    } else if (value < 0x800) {
        out += static_cast<char>(0xC0 | (value >> 6));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        out += static_cast<char>(0xE0 | (value >> 12));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (value >> 18));
        out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
}

// Lone surrogates that stand for no byte come out as U+FFFD: the one case in
// which the bytes lack a character. `exact` tells whether there was none.
std::string ToBytes(const std::u16string& text, bool& exact) {
    exact = true;
    std::string out;
    out.reserve(text.size());
    size_t length = text.size();
    size_t i = 0;
    while (i < length) {
        char16_t unit = text[i];
        if (StartsSurrogatePair(text.data(), length, i)) {
            AppendUtf8(out, SurrogatePairValue(unit, text[i + 1]));
            i += 2;
            continue;
        }
        if (IsEscapedByte(unit)) {
            out += static_cast<char>(unit - ESCAPED_BYTE_BASE);  // a byte that was not UTF-8
        } else if (IsSurrogate(unit)) {
            AppendUtf8(out, REPLACEMENT_CHARACTER);
            exact = false;
        } else {
            AppendUtf8(out, unit);
        }
        ++i;
    }
    return out;
}

}  // namespace

std::u16string ToUtf16(const std::string& bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t length = bytes.size();
    size_t i = 0;
    while (i < length) {
        uint32_t value = 0;
        size_t used = ValidSequence(in + i, length - i, value);
        if (used == 0) {
            out += static_cast<char16_t>(ESCAPED_BYTE_BASE + in[i]);
            ++i;
            continue;
        }
        if (value >= FIRST_BEYOND_PLANE) {
            value -= FIRST_BEYOND_PLANE;
            out += static_cast<char16_t>(HIGH_SURROGATE_FIRST + (value >> SURROGATE_BITS));
            out += static_cast<char16_t>(LOW_SURROGATE_FIRST + (value & ((1u << SURROGATE_BITS) - 1)));
        } else {
            out += static_cast<char16_t>(value);
        }
        i += used;
    }
    return out;
}

std::string ToAnsi(const std::u16string& text) {
    bool exact = true;
    return ToBytes(text, exact);
}

// Escaped bytes next to one another may form a valid sequence (U+DCC3 U+DCA9
// is "é" as bytes), which then reads back as another text: the round trip
// tells.
std::string ToAnsiExact(const std::u16string& text, bool& exact) {
    bool noneReplaced = true;
    std::string bytes = ToBytes(text, noneReplaced);
    exact = noneReplaced && ToUtf16(bytes) == text;
    return bytes;
}

// Never asked on Linux: the folder-path style takes the argument as given and
// upper-cases nothing; only the drive-letter style of the Windows build does.
// The text stays as it is.
std::u16string ToUpper(const std::u16string& text) { return text; }
