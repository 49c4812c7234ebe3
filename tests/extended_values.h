// Values of the 80-bit extended format for the tests, built the same way on
// every processor: long double is that format only on x86.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "text/extended.h"

namespace extended {

inline Extended FromParts(bool negative, unsigned biasedExponent, uint64_t significand) {
    unsigned sign = negative ? EXTENDED_SIGN : 0;
    return {significand, static_cast<uint16_t>(sign | (biasedExponent & EXTENDED_EXPONENT_MASK))};
}

// numerator / denominator rounded once to nearest: the value the compiler
// gives a decimal literal such as 99.97L on x86.
inline Extended Ratio(int64_t numerator, int64_t denominator) {
    return Divide(ToExtended(numerator), ToExtended(denominator), Rounding::NearestEven);
}

// part / whole x 100, each step rounded, as the driver computes the title's share.
inline Extended Share(int64_t part, int64_t whole) {
    return Multiply(Ratio(part, whole), ToExtended(100));
}

// 2^power, for powers of a normal value.
inline Extended PowerOfTwo(int power) {
    return FromParts(false, static_cast<unsigned>(EXTENDED_EXPONENT_BIAS + power), EXTENDED_INTEGER_BIT);
}

// The bits, for comparing values exactly and showing them: "sign+exponent:significand".
inline std::string Bits(Extended value) {
    char text[32];
    std::snprintf(text, sizeof text, "%04x:%016llx", value.signAndExponent,
                  static_cast<unsigned long long>(value.significand));
    return text;
}

}  // namespace extended
