// The 80-bit extended format, computed in software.
//
// The Windows build is a 32-bit x86 program, and its arithmetic is the x87
// unit's: a 64-bit significand, every step rounded to nearest with ties to
// even. The title's share ("Nullmark 50.0%") is the free space divided by
// the first free space, rounded to that significand, times 100, rounded
// again, and then rounded to one decimal. Where that lies very close to the
// middle between two texts, another format (a 64-bit double, or the 128-bit
// format that long double is on 64-bit ARM) can land on the other text. So
// every build computes in this one format, bit for bit as the x87 unit does,
// and every processor prints the titles and figures of the Windows build.
// It offers only the operations the program uses: byte counts are added and
// subtracted as 64-bit integers, which is exact, as all of them lie below
// 2^63 and the format holds every integer below 2^64.
#pragma once

#include <cstdint>

// The format's own layout: a 64-bit significand with an explicit integer bit,
// then the sign and a 15-bit exponent with bias 16383. Biased exponent 0 with
// the integer bit clear is zero or a denormal; 0x7FFF is an infinity (a
// significand of the integer bit alone) or a NaN (bit 62 set: quiet).
struct Extended {
    uint64_t significand;
    uint16_t signAndExponent;
};

constexpr uint16_t EXTENDED_SIGN = 0x8000;
constexpr uint16_t EXTENDED_EXPONENT_MASK = 0x7FFF;
constexpr int EXTENDED_EXPONENT_BIAS = 16383;
constexpr uint64_t EXTENDED_INTEGER_BIT = 1ull << 63;
constexpr uint64_t EXTENDED_QUIET_BIT = 1ull << 62;

// The unit's answer to an invalid operation (0 / 0, infinity x 0): a
// negative quiet NaN.
constexpr Extended EXTENDED_DEFAULT_NAN = {EXTENDED_INTEGER_BIT | EXTENDED_QUIET_BIT,
                                           EXTENDED_SIGN | EXTENDED_EXPONENT_MASK};

enum class Rounding { NearestEven, TowardZero };
enum class Ordering { Less, Equal, Greater, Unordered };

// Exact for every 64-bit integer.
Extended ToExtended(int64_t value);
// Rounded to nearest, ties to even: the program multiplies no other way.
Extended Multiply(Extended left, Extended right);
Extended Divide(Extended dividend, Extended divisor, Rounding rounding);
// The integer the rounding gives; the sign of a zero result is the value's.
Extended RoundToInteger(Extended value, Rounding rounding);
// As the unit compares: -0 equals +0, and a NaN is unordered with anything.
Ordering Compare(Extended left, Extended right);

bool IsNegative(Extended value);  // the sign bit, of a zero or a NaN too
bool IsNaN(Extended value);
bool IsFinite(Extended value);
