// The ANSI code page of the POSIX layer: UTF-8, where every byte that does not
// start or continue a valid sequence stands for itself as U+DC80 to U+DCFF.
// File names on POSIX are bytes, not characters; this keeps every one of them
// reachable through the program's UTF-16 texts.
#include "platform/utf16.h"
#include "posix_internal.h"

namespace posix {
namespace {

constexpr char16_t ESCAPED_BYTE_BASE = 0xDC00;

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

}  // namespace

std::u16string BytesToUtf16(const char* bytes, size_t length) {
    std::u16string out;
    out.reserve(length);
    const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes);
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

std::string Utf16ToBytes(const char16_t* text, size_t length) {
    std::string out;
    out.reserve(length);
    size_t i = 0;
    while (i < length) {
        char16_t unit = text[i];
        if (StartsSurrogatePair(text, length, i)) {
            AppendUtf8(out, SurrogatePairValue(unit, text[i + 1]));
            i += 2;
            continue;
        }
        if (unit >= ESCAPED_BYTE_BASE + 0x80 && unit <= ESCAPED_BYTE_BASE + 0xFF) {
            out += static_cast<char>(unit - ESCAPED_BYTE_BASE);  // a byte that was not UTF-8
        } else if (IsSurrogate(unit)) {
            AppendUtf8(out, 0xFFFD);  // a lone surrogate no byte stands for
        } else {
            AppendUtf8(out, unit);
        }
        ++i;
    }
    return out;
}

}  // namespace posix
