// UTF-16 as Windows keeps text, for the program and both backends alike: a
// character beyond the first plane is a pair of surrogates, high then low,
// and a surrogate without its partner is no character at all.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr char16_t HIGH_SURROGATE_FIRST = 0xD800;
constexpr char16_t HIGH_SURROGATE_LAST = 0xDBFF;
constexpr char16_t LOW_SURROGATE_FIRST = 0xDC00;
constexpr char16_t LOW_SURROGATE_LAST = 0xDFFF;
constexpr uint32_t FIRST_BEYOND_PLANE = 0x10000;
constexpr int SURROGATE_BITS = 10;
static_assert(HIGH_SURROGATE_LAST - HIGH_SURROGATE_FIRST + 1 == 1 << SURROGATE_BITS, "ten bits in each half");
static_assert(LOW_SURROGATE_FIRST == HIGH_SURROGATE_LAST + 1, "the low half follows the high");

inline bool IsSurrogate(char16_t unit) { return unit >= HIGH_SURROGATE_FIRST && unit <= LOW_SURROGATE_LAST; }

// The units at `i` and after it are a pair: one character beyond the first
// plane.
inline bool StartsSurrogatePair(const char16_t* text, size_t length, size_t i) {
    return i + 1 < length && text[i] >= HIGH_SURROGATE_FIRST && text[i] <= HIGH_SURROGATE_LAST &&
           text[i + 1] >= LOW_SURROGATE_FIRST && text[i + 1] <= LOW_SURROGATE_LAST;
}

inline uint32_t SurrogatePairValue(char16_t high, char16_t low) {
    return FIRST_BEYOND_PLANE + (static_cast<uint32_t>(high - HIGH_SURROGATE_FIRST) << SURROGATE_BITS) +
           static_cast<uint32_t>(low - LOW_SURROGATE_FIRST);
}
