// The program's exact decimal conversion against glibc's, which is exact too:
// "%.17Le" gives the same 18 significant digits, rounded to nearest with
// ties to even, for every finite 80-bit value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "text/decimal.h"

namespace {

Extended FromParts(bool negative, unsigned biasedExponent, uint64_t significand) {
    unsigned char bytes[sizeof(Extended)] = {};
    std::memcpy(bytes, &significand, sizeof significand);
    unsigned signAndExponent = (negative ? 0x8000u : 0u) | (biasedExponent & 0x7FFFu);
    bytes[8] = static_cast<unsigned char>(signAndExponent);
    bytes[9] = static_cast<unsigned char>(signAndExponent >> 8);
    Extended value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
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
    std::snprintf(text, sizeof text, "%.17Le", value);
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
        0.0L,
        1.0L,
        0.1L,
        2147483647.0L,
        1234567890123456789.0L,
        18446744073709551615.0L,
        std::numeric_limits<Extended>::max(),
        std::numeric_limits<Extended>::min(),
        std::numeric_limits<Extended>::denorm_min(),
        std::nextafter(std::numeric_limits<Extended>::min(), 0.0L),
        -12.25L,
    };
    int mismatches = 0;
    for (Extended value : values) mismatches += Compare(value);
    EXPECT_EQ(mismatches, 0);
    DecimalForm negativeZero = ToDecimalForm(-0.0L);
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
        Extended value = std::ldexp(static_cast<Extended>(t), -j);
        ++ties;
        mismatches += Compare(value);
        mismatches += Compare(std::nextafter(value, 0.0L));
        mismatches += Compare(std::nextafter(value, std::numeric_limits<Extended>::infinity()));
    }
    EXPECT_GT(ties, 30000);
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
