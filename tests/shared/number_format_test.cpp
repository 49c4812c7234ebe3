// Number texts and the arithmetic rules, on every system the program is built
// for: the digits come from the program's own exact conversion, so they must
// not differ between C libraries or compilers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "console/fpu.h"
#include "text/decimal.h"
#include "text/number.h"

namespace {

// The arithmetic the program runs with, whatever the test runner left.
class NumberTest : public testing::Test {
protected:
    void SetUp() override {
        saved = ReadFpuControlWord();
        LoadFpuControlWord(FPU_CONTROL_WORD);
    }
    void TearDown() override { LoadFpuControlWord(saved); }
    uint16_t saved = 0;
};

struct Formatted {
    Extended value;
    const char* mask;
    const char* text;
};

// Computed in the 80-bit format at run time, as the driver computes its
// percentages, so the compiler cannot fold them in another precision.
Extended Share(Extended part, Extended whole) {
    volatile Extended p = part;
    volatile Extended w = whole;
    return p / w * 100;
}

TEST_F(NumberTest, FormatNumberMasks) {
    const Formatted rows[] = {
        {0, "#,", "0"},
        {7, "#,", "7"},
        {999, "#,", "999"},
        {1000, "#,", "1,000"},
        {12345, "#,", "12,345"},
        {2147483647, "#,", "2,147,483,647"},
        {500107862016.0L, "#,", "500,107,862,016"},
        {1000204886016.0L, "#,", "1,000,204,886,016"},
        {1234567890123456789.0L, "#,", "1,234,567,890,123,456,790"},
        {2.5L, "#,", "2"},
        {3.5L, "#,", "4"},
        {0.5L, "#,", "0"},
        {1.5L, "#,", "2"},
        {999999.5L, "#,", "1,000,000"},
        {-1234, "#,", "-1,234"},
        {-0.4L, "#,", "0"},
        {0, "00000000", "00000000"},
        {1, "00000000", "00000001"},
        {42, "00000000", "00000042"},
        {9999999, "00000000", "09999999"},
        {9999999.5L, "00000000", "10000000"},
        {10000000, "00000000", "10000000"},
        {123456789, "00000000", "123456789"},
        {-0.4L, "00000000", "00000000"},
        {100, "###.0", "100.0"},
        {99.97L, "###.0", "100.0"},
        {99.95L, "###.0", "100.0"},
        {99.94L, "###.0", "99.9"},
        {50, "###.0", "50.0"},
        {Share(1, 3), "###.0", "33.3"},
        {Share(2, 3), "###.0", "66.7"},
        {12.25L, "###.0", "12.2"},
        {12.35L, "###.0", "12.4"},
        // 12.350000000000000000347 in the 80-bit format; a 64-bit double
        // would hold 12.3499999999999996 and show "12.3".
        {Share(247, 2000), "###.0", "12.4"},
        {Share(500107862016.0L - 3 * 53687091.0L, 500107862016.0L), "###.0", "100.0"},
        {0.96L, "###.0", "1.0"},
        {0.5L, "###.0", "0.5"},
        // 0.35 is 0.34999999999999999999458 in binary; rounded to 18 digits
        // first it is the tie 0.350000000000000000, which goes to the even
        // side: up from 3, down from 4.
        {0.35L, "###.0", "0.4"},
        {0.45L, "###.0", "0.4"},
        {0.25L, "###.0", "0.2"},
        {0.04L, "###.0", "0.0"},
        {0, "###.0", "0.0"},
        {1000, "###.0", "1000.0"},
        {12345.6L, "###.0", "12345.6"},
        {999.96L, "###.0", "1000.0"},
        {-0.04L, "###.0", "-0.0"},
        {-0.0L, "###.0", "0.0"},
        {1e-30L, "###.0", "0.0"},
    };
    for (const Formatted& row : rows)
        EXPECT_EQ(FormatNumber(row.value, row.mask), row.text) << row.mask << " of " << static_cast<double>(row.value);
}

TEST_F(NumberTest, NumberTextShortestForm) {
    const struct {
        Extended value;
        const char* text;
    } rows[] = {
        {20160712, "20160712"},
        {-20160712, "-20160712"},
        {0, "0"},
        {-0.0L, "0"},
        {0.5L, ".5"},
        {-0.5L, "-.5"},
        {1.5L, "1.5"},
        {999999999999999.0L, "999999999999999"},
        {1000000000000000.0L, "1E+15"},
        {1234567890123456.0L, "1.23456789012346E+15"},
        {1e20L, "1E+20"},
        {1e-15L, ".000000000000001"},
        {1.5e-15L, "1.5E-15"},  // 16 decimals
        {1e-16L, "1E-16"},
        {1.25e-16L, "1.25E-16"},
        {Share(1, 3) / 100, ".333333333333333"},
        // Only the 16th digit rounds: a 5 there is a tie even with more digits after it.
        {1.2345678901234251L, "1.23456789012342"},
        {1.2345678901234351L, "1.23456789012344"},
        {9.999999999999996L, "10"},
    };
    for (const auto& row : rows) EXPECT_EQ(NumberText(row.value), row.text) << static_cast<double>(row.value);
}

// The longest big-integer work of the exact conversion, also where it runs in
// 32-bit code; the digits are glibc's.
TEST_F(NumberTest, DecimalFormAtTheEndsOfTheRange) {
    const struct {
        Extended value;
        const char* digits;
        int exponent;
    } rows[] = {
        {std::numeric_limits<Extended>::denorm_min(), "364519953188247460", -4950},
        {std::numeric_limits<Extended>::min(), "336210314311209351", -4931},
        {std::numeric_limits<Extended>::max(), "118973149535723177", 4933},
        {std::ldexp(12345678901234567891.0L, -16400), "158338340140126792", -4917},
        {0.1L, "100000000000000000", 0},
    };
    for (const auto& row : rows) {
        DecimalForm form = ToDecimalForm(row.value);
        EXPECT_EQ(std::string(form.digits, DECIMAL_DIGITS), row.digits);
        EXPECT_EQ(form.exponent, row.exponent) << row.digits;
    }
}

TEST_F(NumberTest, StoreIntegerRoundsToNearestEven) {
    const struct {
        Extended value;
        int64_t stored;
    } rows[] = {
        {2.5L, 2},   {3.5L, 4},   {-2.5L, -2}, {-3.5L, -4}, {0.5L, 0},  {-0.5L, 0},
        {1.5L, 2},   {2.4999L, 2}, {2.5001L, 3}, {-2.7L, -3}, {0, 0},
        {9007199254740993.0L, 9007199254740993LL},                 // beyond a double's 53 bits
        {9223372036854775807.0L - 1024, 9223372036854774783LL},   // exact in 64 bits
        {4611686018427387903.5L, 4611686018427387904LL},           // 2^62 - 0.5: a tie, up to even
    };
    for (const auto& row : rows) EXPECT_EQ(StoreInteger(row.value), row.stored) << static_cast<double>(row.value);
    EXPECT_EQ(StoreInteger(std::numeric_limits<Extended>::quiet_NaN()), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(StoreInteger(9223372036854775808.0L), std::numeric_limits<int64_t>::min());
}

TEST_F(NumberTest, IntDivTruncatesAndPutsTheModeBack) {
    const struct {
        Extended dividend;
        Extended divisor;
        Extended quotient;
    } rows[] = {
        {2147483647, 40, 53687091},
        {4096, 40, 102},
        {-7, 2, -3},
        {7, -2, -3},
        {7.5L, 2.5L, 4},  // the operands round first: 8 / 2
        {6.5L, 2.5L, 3},  // 6 / 2
        // (3 x 2^64 - 4) / (2^64 - 1) = 3 - 1/(2^64 - 1): rounding to nearest
        // would make it 3.0; the integer quotient is 2.
        {55340232221128654844.0L, 18446744073709551615.0L, 2},
    };
    uint16_t before = ReadFpuControlWord();
    for (const auto& row : rows)
        EXPECT_EQ(IntDiv(row.dividend, row.divisor), row.quotient)
            << static_cast<double>(row.dividend) << " / " << static_cast<double>(row.divisor);
    EXPECT_EQ(ReadFpuControlWord(), before);
}

TEST_F(NumberTest, PowerByRepeatedSquaring) {
    EXPECT_EQ(Power(2, 31), 2147483648.0L);
    EXPECT_EQ(Power(2, 31) - 1, 2147483647.0L);
    EXPECT_EQ(Power(3, 40), 12157665459056928801.0L);  // 64 significant bits, every step exact
    EXPECT_EQ(Power(2, 64), 18446744073709551616.0L);
    EXPECT_EQ(Power(2, -3), 0.125L);
    EXPECT_EQ(Power(7, 0), 1);
    EXPECT_EQ(Power(0, 0), 1);
    EXPECT_EQ(Power(-2, 3), -8);
}

}  // namespace
