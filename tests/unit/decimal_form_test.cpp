// The program's exact decimal conversion against glibc's, which is exact too:
// "%.17Le" gives the same 18 significant digits, rounded to nearest with
// ties to even, for every finite 80-bit value. glibc gets each value as a
// long double: the 80-bit format itself on x86, the 128-bit format on 64-bit
// ARM, which holds every 80-bit value exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "extended_values.h"
#include "text/decimal.h"

namespace {

using extended::FromParts;

static_assert(std::numeric_limits<long double>::digits >= 64 &&
                  std::numeric_limits<long double>::min_exponent <= -16381,
              "long double holds every 80-bit value");

// The same value as a long double, exactly.
long double AsLongDouble(Extended value) {
    int biased = value.signAndExponent & EXTENDED_EXPONENT_MASK;
    int exponent = (biased == 0 ? 1 : biased) - EXTENDED_EXPONENT_BIAS - 63;
    long double magnitude = std::ldexp(static_cast<long double>(value.significand), exponent);
    return IsNegative(value) ? -magnitude : magnitude;
}

// t x 2^power, t not zero, for a normal result.
Extended Scaled(uint64_t t, int power) {
    int shift = 0;
    while (((t << shift) & EXTENDED_INTEGER_BIT) == 0) ++shift;
    return FromParts(false, static_cast<unsigned>(EXTENDED_EXPONENT_BIAS + 63 - shift + power), t << shift);
}

// The neighbours of a positive normal value.
Extended NextDown(Extended value) {
    if (value.significand == EXTENDED_INTEGER_BIT) return {~0ull, static_cast<uint16_t>(value.signAndExponent - 1)};
    return {value.significand - 1, value.signAndExponent};
}
Extended NextUp(Extended value) {
    if (value.significand == ~0ull) return {EXTENDED_INTEGER_BIT, static_cast<uint16_t>(value.signAndExponent + 1)};
    return {value.significand + 1, value.signAndExponent};
}

// The decimal form written as glibc writes %.17Le: d.ddddddddddddddddde+XX.
std::string AsScientific(const DecimalForm& form) {
    std::string text = form.negative ? "-" : "";
    text += form.digits[0];
    text += '.';
    text.append(form.digits + 1, DECIMAL_DIGITS - 1);
    bool zero = std::string(form.digits, DECIMAL_DIGITS).find_first_not_of('0') == std::string::npos;
    int power = zero ? 0 : form.exponent - 1;
    char tail[16];
    std::snprintf(tail, sizeof tail, "e%c%02d", power < 0 ? '-' : '+', power < 0 ? -power : power);
    return text + tail;
}

std::string Glibc(Extended value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17Le", AsLongDouble(value));
    return text;
}

class DecimalFormTest : public testing::Test {
protected:
    // Returns the number of mismatches and reports the first few.
    int Compare(Extended value) {
        std::string ours = AsScientific(ToDecimalForm(value));
        std::string reference = Glibc(value);
        if (ours == reference) return 0;
        if (++reported <= 10) ADD_FAILURE() << "ours " << ours << ", glibc " << reference;
        return 1;
    }
    int reported = 0;
    std::mt19937_64 random{20160712};
};

TEST_F(DecimalFormTest, SpecialValues) {
    const Extended values[] = {
        ToExtended(0),
        ToExtended(1),
        extended::Ratio(1, 10),
        ToExtended(2147483647),
        ToExtended(1234567890123456789),
        FromParts(false, EXTENDED_EXPONENT_BIAS + 63, ~0ull),  // 2^64 - 1
        FromParts(false, 0x7FFE, ~0ull),                       // the largest finite value
        FromParts(false, 1, EXTENDED_INTEGER_BIT),             // the smallest normal value
        FromParts(false, 0, 1),                                // the smallest denormal
        FromParts(false, 0, ~0ull >> 1),                       // the largest denormal
        extended::Ratio(-1225, 100),
    };
    int mismatches = 0;
    for (Extended value : values) mismatches += Compare(value);
    EXPECT_EQ(mismatches, 0);
    DecimalForm negativeZero = ToDecimalForm(FromParts(true, 0, 0));
    EXPECT_FALSE(negativeZero.negative);
    EXPECT_EQ(negativeZero.exponent, 1);
}

// Random significands over the magnitudes the program meets (about 1e-25 to
// 1e25), and a thinner sample over the whole range, denormals included.
TEST_F(DecimalFormTest, RandomValuesAgreeWithGlibc) {
    int mismatches = 0;
    std::uniform_int_distribution<int> nearExponent(16383 - 85, 16383 + 85);
    std::uniform_int_distribution<unsigned> anyExponent(1, 32766);
    for (int i = 0; i < 200000; ++i) {
        uint64_t significand = random() | (1ull << 63);
        mismatches += Compare(FromParts(i % 7 == 0, static_cast<unsigned>(nearExponent(random)), significand));
    }
    for (int i = 0; i < 4000; ++i) {
        uint64_t significand = random() | (1ull << 63);
        mismatches += Compare(FromParts(false, anyExponent(random), significand));
    }
    for (int i = 0; i < 500; ++i) mismatches += Compare(FromParts(false, 0, random() >> (1 + i % 63)));
    EXPECT_EQ(mismatches, 0);
}

// Values whose exact decimal has 19 significant digits ending in 5 lie
// exactly between two 18-digit decimals: t x 2^-j with t x 5^j such a
// number. They, and the neighbours on either side of them, must round as
// glibc rounds them: the tie to even, the neighbours away from it.
TEST_F(DecimalFormTest, TiesAndTheirNeighboursAgreeWithGlibc) {
    int mismatches = 0;
    int ties = 0;
    for (int i = 0; i < 60000; ++i) {
        int j = static_cast<int>(random() % 26);
        unsigned __int128 fivePower = 1;
        for (int k = 0; k < j; ++k) fivePower *= 5;
        // m = t x 5^j is a 19-digit number ending in 5: t odd, and a multiple
        // of 5 when j is 0.
        unsigned __int128 low = static_cast<unsigned __int128>(1000000000000000000ull);
        unsigned __int128 high = low * 10;
        unsigned __int128 tLow = (low + fivePower - 1) / fivePower;
        unsigned __int128 tHigh = (high - 1) / fivePower;
        if (tHigh > ~0ull) tHigh = ~0ull;
        if (tLow > tHigh) continue;
        uint64_t t = static_cast<uint64_t>(tLow + random() % static_cast<uint64_t>(tHigh - tLow + 1));
        if (j == 0) t = t - t % 10 + 5;
        t |= 1;
        unsigned __int128 m = static_cast<unsigned __int128>(t) * fivePower;
        if (m < low || m >= high || m % 10 != 5) continue;
        Extended value = Scaled(t, -j);
        ++ties;
        mismatches += Compare(value);
        mismatches += Compare(NextDown(value));
        mismatches += Compare(NextUp(value));
    }
    EXPECT_GT(ties, 30000);
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
