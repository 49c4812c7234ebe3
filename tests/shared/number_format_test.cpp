// Number texts and the arithmetic rules, on every system the program is built
// for: the digits come from the program's own exact conversion and its own
// extended format, so they must not differ between C libraries, compilers or
// processors.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "extended_values.h"
#include "text/decimal.h"
#include "text/number.h"

namespace {

using extended::Bits;
using extended::FromParts;
using extended::PowerOfTwo;
using extended::Ratio;
using extended::Share;

constexpr int64_t TEN_TO_15 = 1000000000000000;
constexpr int64_t TEN_TO_16 = 10 * TEN_TO_15;
constexpr int64_t TEN_TO_18 = 1000 * TEN_TO_15;

struct Formatted {
    Extended value;
    const char* mask;
    const char* text;
};

TEST(NumberFormat, FormatNumberMasks) {
    const Formatted rows[] = {
        {ToExtended(0), "#,", "0"},
        {ToExtended(7), "#,", "7"},
        {ToExtended(999), "#,", "999"},
        {ToExtended(1000), "#,", "1,000"},
        {ToExtended(12345), "#,", "12,345"},
        {ToExtended(2147483647), "#,", "2,147,483,647"},
        {ToExtended(500107862016), "#,", "500,107,862,016"},
        {ToExtended(1000204886016), "#,", "1,000,204,886,016"},
        {ToExtended(1234567890123456789), "#,", "1,234,567,890,123,456,790"},
        {ToExtended(9223372036854775807), "#,", "9,223,372,036,854,775,810"},
        {Ratio(5, 2), "#,", "2"},
        {Ratio(7, 2), "#,", "4"},
        {Ratio(1, 2), "#,", "0"},
        {Ratio(3, 2), "#,", "2"},
        {Ratio(1999999, 2), "#,", "1,000,000"},
        {ToExtended(-1234), "#,", "-1,234"},
        {Ratio(-2, 5), "#,", "0"},
        {ToExtended(0), "00000000", "00000000"},
        {ToExtended(1), "00000000", "00000001"},
        {ToExtended(42), "00000000", "00000042"},
        {ToExtended(9999999), "00000000", "09999999"},
        {Ratio(19999999, 2), "00000000", "10000000"},
        {ToExtended(10000000), "00000000", "10000000"},
        {ToExtended(123456789), "00000000", "123456789"},
        {Ratio(-2, 5), "00000000", "00000000"},
        {ToExtended(100), "###.0", "100.0"},
        {Ratio(9997, 100), "###.0", "100.0"},
        {Ratio(9995, 100), "###.0", "100.0"},
        {Ratio(9994, 100), "###.0", "99.9"},
        {ToExtended(50), "###.0", "50.0"},
        {Share(1, 3), "###.0", "33.3"},
        {Share(2, 3), "###.0", "66.7"},
        {Ratio(1225, 100), "###.0", "12.2"},
        {Ratio(1235, 100), "###.0", "12.4"},
        // 12.350000000000000000347 in the 80-bit format; a 64-bit double
        // would hold 12.3499999999999996 and show "12.3".
        {Share(247, 2000), "###.0", "12.4"},
        {Share(500107862016 - 3 * 53687091, 500107862016), "###.0", "100.0"},
        {Ratio(96, 100), "###.0", "1.0"},
        {Ratio(1, 2), "###.0", "0.5"},
        // 0.35 is 0.34999999999999999999458 in binary; rounded to 18 digits
        // first it is the tie 0.350000000000000000, which goes to the even
        // side: up from 3, down from 4.
        {Ratio(35, 100), "###.0", "0.4"},
        {Ratio(45, 100), "###.0", "0.4"},
        {Ratio(25, 100), "###.0", "0.2"},
        {Ratio(4, 100), "###.0", "0.0"},
        {ToExtended(0), "###.0", "0.0"},
        {ToExtended(1000), "###.0", "1000.0"},
        {Ratio(123456, 10), "###.0", "12345.6"},
        {Ratio(99996, 100), "###.0", "1000.0"},
        {Ratio(-4, 100), "###.0", "-0.0"},
        {FromParts(true, 0, 0), "###.0", "0.0"},  // -0
        {PowerOfTwo(-100), "###.0", "0.0"},
    };
    for (const Formatted& row : rows)
        EXPECT_EQ(FormatNumber(row.value, row.mask), row.text) << row.mask << " of " << Bits(row.value);
}

TEST(NumberFormat, NonFiniteValues) {
    EXPECT_EQ(FormatNumber(Ratio(1, 0), "#,"), "INF");
    EXPECT_EQ(FormatNumber(Ratio(-1, 0), "###.0"), "-INF");
    EXPECT_EQ(FormatNumber(Ratio(0, 0), "00000000"), "NAN");
    EXPECT_EQ(NumberText(Ratio(0, 0)), "NAN");
}

TEST(NumberFormat, NumberTextShortestForm) {
    const struct {
        Extended value;
        const char* text;
    } rows[] = {
        {ToExtended(20160712), "20160712"},
        {ToExtended(-20160712), "-20160712"},
        {ToExtended(0), "0"},
        {FromParts(true, 0, 0), "0"},
        {Ratio(1, 2), ".5"},
        {Ratio(-1, 2), "-.5"},
        {Ratio(3, 2), "1.5"},
        {ToExtended(999999999999999), "999999999999999"},
        {ToExtended(TEN_TO_15), "1E+15"},
        {ToExtended(1234567890123456), "1.23456789012346E+15"},
        {Multiply(ToExtended(10000000000), ToExtended(10000000000)), "1E+20"},  // exact: 5^20 < 2^64
        {Ratio(1, TEN_TO_15), ".000000000000001"},
        {Ratio(15, TEN_TO_16), "1.5E-15"},  // 16 decimals
        {Ratio(1, TEN_TO_16), "1E-16"},
        {Ratio(125, TEN_TO_18), "1.25E-16"},
        {Divide(Share(1, 3), ToExtended(100), Rounding::NearestEven), ".333333333333333"},
        // Only the 16th digit rounds: a 5 there is a tie even with more digits after it.
        {Ratio(12345678901234251, TEN_TO_16), "1.23456789012342"},
        {Ratio(12345678901234351, TEN_TO_16), "1.23456789012344"},
        {Ratio(9999999999999996, TEN_TO_15), "10"},
    };
    for (const auto& row : rows) EXPECT_EQ(NumberText(row.value), row.text) << Bits(row.value);
}

// The longest big-integer work of the exact conversion, also where it runs in
// 32-bit code; the digits are glibc's.
TEST(NumberFormat, DecimalFormAtTheEndsOfTheRange) {
    const struct {
        Extended value;
        const char* digits;
        int exponent;
    } rows[] = {
        {FromParts(false, 0, 1), "364519953188247460", -4950},                      // the smallest denormal
        {FromParts(false, 1, EXTENDED_INTEGER_BIT), "336210314311209351", -4931},   // the smallest normal value
        {FromParts(false, 0x7FFE, ~0ull), "118973149535723177", 4933},              // the largest finite value
        {FromParts(false, 46, 12345678901234567891ull), "158338340140126792", -4917},  // x 2^-16400
        {Ratio(1, 10), "100000000000000000", 0},
    };
    for (const auto& row : rows) {
        DecimalForm form = ToDecimalForm(row.value);
        EXPECT_EQ(std::string(form.digits, DECIMAL_DIGITS), row.digits);
        EXPECT_EQ(form.exponent, row.exponent) << row.digits;
    }
}

TEST(NumberFormat, StoreIntegerRoundsToNearestEven) {
    const struct {
        Extended value;
        int64_t stored;
    } rows[] = {
        {Ratio(5, 2), 2},
        {Ratio(7, 2), 4},
        {Ratio(-5, 2), -2},
        {Ratio(-7, 2), -4},
        {Ratio(1, 2), 0},
        {Ratio(-1, 2), 0},
        {Ratio(3, 2), 2},
        {Ratio(24999, 10000), 2},
        {Ratio(25001, 10000), 3},
        {Ratio(-27, 10), -3},
        {ToExtended(0), 0},
        {ToExtended(9007199254740993), 9007199254740993},      // beyond a double's 53 bits
        {ToExtended(9223372036854774783), 9223372036854774783},  // exact in 64 bits
        {ToExtended(9223372036854775807), std::numeric_limits<int64_t>::max()},
        {ToExtended(std::numeric_limits<int64_t>::min()), std::numeric_limits<int64_t>::min()},
        {Ratio(9223372036854775807, 2), 4611686018427387904},  // 2^62 - 0.5: a tie, up to even
        {PowerOfTwo(-1000), 0},
        // What no 64-bit integer holds stores as the integer indefinite, -2^63.
        {PowerOfTwo(63), std::numeric_limits<int64_t>::min()},
        {Ratio(0, 0), std::numeric_limits<int64_t>::min()},
        {Ratio(1, 0), std::numeric_limits<int64_t>::min()},
        {Ratio(-1, 0), std::numeric_limits<int64_t>::min()},
    };
    for (const auto& row : rows) EXPECT_EQ(StoreInteger(row.value), row.stored) << Bits(row.value);
}

TEST(NumberFormat, IntDivTruncates) {
    const struct {
        Extended dividend;
        Extended divisor;
        int64_t quotient;
    } rows[] = {
        {ToExtended(2147483647), ToExtended(40), 53687091},
        {ToExtended(4096), ToExtended(40), 102},
        {ToExtended(-7), ToExtended(2), -3},
        {ToExtended(7), ToExtended(-2), -3},
        {Ratio(15, 2), Ratio(5, 2), 4},  // the operands round first: 8 / 2
        {Ratio(13, 2), Ratio(5, 2), 3},  // 6 / 2
        // (3 x 2^64 - 4) / (2^64 - 1) = 3 - 1/(2^64 - 1): rounding to nearest
        // would make it 3.0; the integer quotient is 2.
        {FromParts(false, EXTENDED_EXPONENT_BIAS + 65, 0xBFFFFFFFFFFFFFFFull),
         FromParts(false, EXTENDED_EXPONENT_BIAS + 63, ~0ull), 2},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Bits(IntDiv(row.dividend, row.divisor)), Bits(ToExtended(row.quotient)))
            << Bits(row.dividend) << " / " << Bits(row.divisor);
}

}  // namespace
