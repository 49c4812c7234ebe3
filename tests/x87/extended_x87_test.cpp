// The software extended format against the x87 unit itself, bit for bit, on
// a large table of random and edge operands: every operation the program
// uses, both signs, exact ties, denormal, overflowing and NaN results, the
// largest byte counts and the title's shares.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "extended_values.h"
#include "text/number.h"

namespace {

using extended::Bits;
using extended::FromParts;

static_assert(std::numeric_limits<long double>::digits == 64, "long double is the x87 format");

// Every exception masked, a 64-bit significand, and the rounding.
constexpr uint16_t UNIT_NEAREST_EVEN = 0x037F;
constexpr uint16_t UNIT_TOWARD_ZERO = 0x0F7F;
// A 53-bit significand, as some system libraries leave the unit, and
// rounding down.
constexpr uint16_t UNIT_DOUBLE_ROUNDING_DOWN = 0x067F;

constexpr int RANDOM_ROWS = 400000;

long double ToUnit(Extended value) {
    unsigned char bytes[sizeof(long double)] = {};
    std::memcpy(bytes, &value.significand, 8);
    std::memcpy(bytes + 8, &value.signAndExponent, 2);
    long double unit;
    std::memcpy(&unit, bytes, sizeof unit);
    return unit;
}

Extended FromUnit(long double unit) {
    unsigned char bytes[sizeof(long double)];
    std::memcpy(bytes, &unit, sizeof bytes);
    Extended value;
    std::memcpy(&value.significand, bytes, 8);
    std::memcpy(&value.signAndExponent, bytes + 8, 2);
    return value;
}

uint16_t UnitControlWord() {
    uint16_t word = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(word));
    return word;
}

void LoadUnitControlWord(uint16_t word) { __asm__ __volatile__("fldcw %0" : : "m"(word) : "memory"); }

// The unit's operations, each under the control word given. Volatile
// operands and results keep the operation between the two loads of the
// control word, and the compiler from folding it.
enum class Operation { Multiply, Divide, RoundToInteger };

Extended OnUnit(Operation operation, Extended left, Extended right, uint16_t word) {
    volatile long double a = ToUnit(left);
    volatile long double b = ToUnit(right);
    volatile long double result = 0;
    uint16_t saved = UnitControlWord();
    LoadUnitControlWord(word);
    if (operation == Operation::Multiply) {
        result = a * b;
    } else if (operation == Operation::Divide) {
        result = a / b;
    } else {
        long double value = a;
        __asm__ __volatile__("frndint" : "+t"(value));
        result = value;
    }
    LoadUnitControlWord(saved);
    return FromUnit(result);
}

int64_t UnitStoreInteger(Extended value) {
    uint16_t saved = UnitControlWord();
    LoadUnitControlWord(UNIT_NEAREST_EVEN);
    long double unit = ToUnit(value);
    int64_t stored = 0;
    __asm__ __volatile__("fistpll %0" : "=m"(stored) : "t"(unit) : "st");
    LoadUnitControlWord(saved);
    return stored;
}

Ordering UnitCompare(Extended left, Extended right) {
    long double a = ToUnit(left);
    long double b = ToUnit(right);
    if (std::isunordered(a, b)) return Ordering::Unordered;
    if (a < b) return Ordering::Less;
    return a == b ? Ordering::Equal : Ordering::Greater;
}

// The driver's integer division as the unit computes it: the operands
// rounded to nearest, the quotient rounded toward zero and then truncated.
Extended UnitIntDiv(Extended dividend, Extended divisor) {
    Extended a = OnUnit(Operation::RoundToInteger, dividend, dividend, UNIT_NEAREST_EVEN);
    Extended b = OnUnit(Operation::RoundToInteger, divisor, divisor, UNIT_NEAREST_EVEN);
    Extended quotient = OnUnit(Operation::Divide, a, b, UNIT_TOWARD_ZERO);
    return OnUnit(Operation::RoundToInteger, quotient, quotient, UNIT_TOWARD_ZERO);
}

// The title's share as the unit computes it.
Extended UnitShare(int64_t part, int64_t whole) {
    Extended quotient = OnUnit(Operation::Divide, ToExtended(part), ToExtended(whole), UNIT_NEAREST_EVEN);
    return OnUnit(Operation::Multiply, quotient, ToExtended(100), UNIT_NEAREST_EVEN);
}

Extended SoftShare(int64_t part, int64_t whole) {
    return Multiply(Divide(ToExtended(part), ToExtended(whole), Rounding::NearestEven), ToExtended(100));
}

constexpr unsigned MAX_FINITE_EXPONENT = 0x7FFE;
constexpr unsigned INFINITY_EXPONENT = 0x7FFF;
constexpr unsigned BIAS = EXTENDED_EXPONENT_BIAS;

// Values at the edges of the format and of the program's figures, each
// with both signs.
std::vector<Extended> EdgeValues() {
    const Extended positive[] = {
        FromParts(false, 0, 0),
        FromParts(false, 0, 1),                      // the smallest denormal
        FromParts(false, 0, ~0ull >> 1),             // the largest denormal
        FromParts(false, 0, 1ull << 62),
        FromParts(false, 1, EXTENDED_INTEGER_BIT),   // the smallest normal value
        FromParts(false, 1, ~0ull),
        FromParts(false, MAX_FINITE_EXPONENT, ~0ull),  // the largest finite value
        FromParts(false, MAX_FINITE_EXPONENT, EXTENDED_INTEGER_BIT),
        FromParts(false, INFINITY_EXPONENT, EXTENDED_INTEGER_BIT),                        // infinity
        FromParts(false, INFINITY_EXPONENT, EXTENDED_INTEGER_BIT | EXTENDED_QUIET_BIT),  // quiet NaNs
        FromParts(false, INFINITY_EXPONENT, EXTENDED_INTEGER_BIT | EXTENDED_QUIET_BIT | 12345),
        FromParts(false, INFINITY_EXPONENT, EXTENDED_INTEGER_BIT | 1),                    // signaling NaNs
        FromParts(false, INFINITY_EXPONENT, EXTENDED_INTEGER_BIT | (1ull << 61)),
        ToExtended(1),
        ToExtended(2),
        ToExtended(3),
        ToExtended(10),
        ToExtended(40),
        ToExtended(100),
        ToExtended(4096),
        ToExtended(53687091),
        ToExtended(2147483647),
        ToExtended(2147483648),
        ToExtended(500107862016),
        ToExtended(9007199254740993),
        ToExtended(4611686018427387903),
        ToExtended(std::numeric_limits<int64_t>::max()),
        ToExtended(std::numeric_limits<int64_t>::max() - 1024),
        FromParts(false, BIAS + 63, EXTENDED_INTEGER_BIT),  // 2^63
        FromParts(false, BIAS + 63, ~0ull),                 // 2^64 - 1
        FromParts(false, BIAS + 64, EXTENDED_INTEGER_BIT),  // 2^64
        FromParts(false, BIAS + 62, ~0ull),                 // 2^63 - 0.5
        FromParts(false, BIAS - 1, EXTENDED_INTEGER_BIT),   // 0.5
        FromParts(false, BIAS - 2, EXTENDED_INTEGER_BIT),   // 0.25
        FromParts(false, BIAS, 3ull << 62),                 // 1.5
        FromParts(false, BIAS + 1, 5ull << 61),             // 2.5
        FromParts(false, BIAS - 1, ~0ull),                  // just below 1
        FromParts(false, BIAS, EXTENDED_INTEGER_BIT | 1),   // just above 1
        extended::Ratio(1, 10),
        extended::Ratio(1, 3),
        extended::Ratio(9995, 100),
        extended::Ratio(1235, 100),
    };
    std::vector<Extended> values;
    for (Extended value : positive) {
        values.push_back(value);
        values.push_back({value.significand, static_cast<uint16_t>(value.signAndExponent | EXTENDED_SIGN)});
    }
    values.push_back(EXTENDED_DEFAULT_NAN);
    return values;
}

// The integer bit as the exponent calls for it: the unit refuses other
// encodings, and no operation of the program makes them.
Extended Canonical(Extended value) {
    bool denormal = (value.signAndExponent & EXTENDED_EXPONENT_MASK) == 0;
    value.significand = denormal ? value.significand & ~EXTENDED_INTEGER_BIT : value.significand | EXTENDED_INTEGER_BIT;
    return value;
}

// Random operands of many kinds, each kind picked as often as the others.
class RandomOperands {
public:
    Extended Next() {
        bool negative = (random() & 1) != 0;
        uint64_t bits = random();
        switch (random() % 10) {
        case 0:  // around 1
            return FromParts(negative, BIAS - 64 + random() % 128, bits | EXTENDED_INTEGER_BIT);
        case 1:  // byte counts, up to the largest
            return ToExtended(static_cast<int64_t>((bits >> 1) >> (random() % 63)) * (negative ? -1 : 1));
        case 2:  // odd integers of 30 to 34 bits: products of two are exact ties or near them
            return ToExtended(static_cast<int64_t>(((bits >> (30 + random() % 5)) | 1) * (negative ? -1 : 1)));
        case 3:  // an integer and a half: ties of rounding to an integer
            return Divide(ToExtended(static_cast<int64_t>((bits >> (2 + random() % 60)) | 1) * (negative ? -1 : 1)),
                          ToExtended(2), Rounding::NearestEven);
        case 4:  // anywhere in the range
            return FromParts(negative, 1 + random() % MAX_FINITE_EXPONENT, bits | EXTENDED_INTEGER_BIT);
        case 5:  // denormals
            return FromParts(negative, 0, (bits >> 1) >> (random() % 63));
        case 6:  // near the ends of the range, where results overflow or underflow
            return FromParts(negative, random() % 2 ? 1 + random() % 80 : MAX_FINITE_EXPONENT - random() % 80,
                             bits | EXTENDED_INTEGER_BIT);
        case 7:  // powers of two: quotients and products move denormals and ties by whole bits
            return FromParts(negative, 1 + random() % MAX_FINITE_EXPONENT, EXTENDED_INTEGER_BIT);
        case 8:  // NaNs with payloads, quiet and signaling
            return FromParts(negative, INFINITY_EXPONENT, (bits | EXTENDED_INTEGER_BIT) | ((random() & 1) ? 1 : 0));
        default: {
            std::vector<Extended>& edges = Edges();
            return edges[random() % edges.size()];
        }
        }
    }
    // A second operand: often close to the first, for comparisons.
    Extended Near(Extended first) {
        switch (random() % 4) {
        case 0:
            return first;
        case 1:
            return {first.significand, static_cast<uint16_t>(first.signAndExponent ^ EXTENDED_SIGN)};
        case 2:  // a neighbour
            return Canonical({first.significand + (random() % 3) - 1, first.signAndExponent});
        default:
            return Next();
        }
    }
    uint64_t Bits64() { return random(); }

private:
    std::vector<Extended>& Edges() {
        static std::vector<Extended> edges = EdgeValues();
        return edges;
    }
    std::mt19937_64 random{20160712};
};

// Counts mismatches and reports the first few.
class Table {
public:
    explicit Table(const char* name) : name(name) {}
    template <typename Describe>
    void Check(bool same, Describe describe) {
        ++rows;
        if (same) return;
        if (++mismatches <= 10) ADD_FAILURE() << name << ": " << describe();
    }
    int rows = 0;
    int mismatches = 0;

private:
    const char* name;
};

bool Same(Extended left, Extended right) {
    return left.significand == right.significand && left.signAndExponent == right.signAndExponent;
}

std::string Row(Extended left, Extended right, Extended soft, Extended unit) {
    return Bits(left) + " , " + Bits(right) + ": ours " + Bits(soft) + ", the unit's " + Bits(unit);
}

void CheckBinary(Table& table, Extended left, Extended right) {
    Extended soft = Multiply(left, right);
    Extended unit = OnUnit(Operation::Multiply, left, right, UNIT_NEAREST_EVEN);
    table.Check(Same(soft, unit), [&] { return "multiply " + Row(left, right, soft, unit); });
    soft = Divide(left, right, Rounding::NearestEven);
    unit = OnUnit(Operation::Divide, left, right, UNIT_NEAREST_EVEN);
    table.Check(Same(soft, unit), [&] { return "divide " + Row(left, right, soft, unit); });
    soft = Divide(left, right, Rounding::TowardZero);
    unit = OnUnit(Operation::Divide, left, right, UNIT_TOWARD_ZERO);
    table.Check(Same(soft, unit), [&] { return "divide toward zero " + Row(left, right, soft, unit); });
    soft = IntDiv(left, right);
    unit = UnitIntDiv(left, right);
    table.Check(Same(soft, unit), [&] { return "IntDiv " + Row(left, right, soft, unit); });
    table.Check(Compare(left, right) == UnitCompare(left, right),
                [&] { return "compare " + Bits(left) + " , " + Bits(right); });
}

void CheckUnary(Table& table, Extended value) {
    Extended soft = RoundToInteger(value, Rounding::NearestEven);
    Extended unit = OnUnit(Operation::RoundToInteger, value, value, UNIT_NEAREST_EVEN);
    table.Check(Same(soft, unit), [&] { return "round " + Row(value, value, soft, unit); });
    soft = RoundToInteger(value, Rounding::TowardZero);
    unit = OnUnit(Operation::RoundToInteger, value, value, UNIT_TOWARD_ZERO);
    table.Check(Same(soft, unit), [&] { return "truncate " + Row(value, value, soft, unit); });
    table.Check(StoreInteger(value) == UnitStoreInteger(value), [&] { return "store " + Bits(value); });
}

TEST(ExtendedAgainstTheUnit, EveryPairOfEdgeValues) {
    Table table("edges");
    std::vector<Extended> edges = EdgeValues();
    for (Extended left : edges) {
        CheckUnary(table, left);
        for (Extended right : edges) CheckBinary(table, left, right);
    }
    EXPECT_EQ(table.mismatches, 0) << "of " << table.rows;
}

TEST(ExtendedAgainstTheUnit, RandomOperands) {
    Table table("random");
    RandomOperands operands;
    for (int i = 0; i < RANDOM_ROWS; ++i) {
        Extended left = operands.Next();
        CheckUnary(table, left);
        CheckBinary(table, left, operands.Near(left));
    }
    EXPECT_EQ(table.mismatches, 0) << "of " << table.rows;
}

// The exact ties of multiplying: odd integers whose product has one bit
// more than the significand, and the neighbours of such products.
TEST(ExtendedAgainstTheUnit, MultiplicationTies) {
    Table table("ties");
    RandomOperands operands;
    int ties = 0;
    for (int i = 0; i < RANDOM_ROWS / 4; ++i) {
        uint64_t a = (operands.Bits64() >> 31) | (1ull << 32) | 1;  // 33 bits, odd
        uint64_t b = (operands.Bits64() >> 31) | (1ull << 32) | 1;
        Extended left = ToExtended(static_cast<int64_t>(a) * ((i & 1) ? -1 : 1));
        Extended right = ToExtended(static_cast<int64_t>(b));
        // a x b has 65 or 66 bits; with 65 the last one, odd as it is, is a tie.
        ties += (static_cast<unsigned __int128>(a) * b) >> 65 == 0 ? 1 : 0;
        CheckBinary(table, left, right);
        CheckBinary(table, left, {right.significand + 2, right.signAndExponent});
    }
    EXPECT_GT(ties, RANDOM_ROWS / 16);
    EXPECT_EQ(table.mismatches, 0) << "of " << table.rows;
}

TEST(ExtendedAgainstTheUnit, IntegersInAndOut) {
    Table table("integers");
    RandomOperands operands;
    const int64_t edges[] = {0, 1, -1, 40, 2147483647, std::numeric_limits<int64_t>::max(),
                             std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min() + 1};
    std::vector<int64_t> values(std::begin(edges), std::end(edges));
    for (int i = 0; i < RANDOM_ROWS; ++i) values.push_back(static_cast<int64_t>(operands.Bits64() >> (i % 64)));
    for (int64_t value : values) {
        volatile int64_t loaded = value;
        long double unit = static_cast<long double>(loaded);  // fild
        table.Check(Same(ToExtended(value), FromUnit(unit)), [&] { return "load " + std::to_string(value); });
        table.Check(StoreInteger(ToExtended(value)) == value, [&] { return "store back " + std::to_string(value); });
    }
    EXPECT_EQ(table.mismatches, 0) << "of " << table.rows;
}

// The title's share of the first free space, as the driver computes it:
// random figures up to the largest byte counts, the figures of a run's
// writes, and shares that are exact ties between two texts of one decimal,
// with their neighbours. The texts of a 64-bit double differ on some of
// them, so the table does reach the cases where the format decides.
TEST(ExtendedAgainstTheUnit, TheTitlesShares) {
    Table table("shares");
    RandomOperands operands;
    std::vector<std::pair<int64_t, int64_t>> rows;
    constexpr int64_t LARGEST = std::numeric_limits<int64_t>::max();
    for (int i = 0; i < RANDOM_ROWS / 4; ++i) {
        int64_t whole = static_cast<int64_t>((operands.Bits64() >> 1) >> (i % 62)) + 1;
        rows.push_back({static_cast<int64_t>(operands.Bits64() % static_cast<uint64_t>(whole)), whole});
        rows.push_back({LARGEST - static_cast<int64_t>(operands.Bits64() % 100000000), LARGEST});
        int64_t writes = static_cast<int64_t>(operands.Bits64() % 10000);
        int64_t first = writes * 53687091 + static_cast<int64_t>(operands.Bits64() >> 20);
        rows.push_back({first - writes * 53687091, first});
        // (2j + 1) / 2000 of the whole: a share of exactly x.x5 per cent.
        int64_t unit = static_cast<int64_t>(operands.Bits64() >> (21 + i % 40)) + 1;
        int64_t part = (2 * static_cast<int64_t>(operands.Bits64() % 1000) + 1) * unit;
        for (int64_t nudge = -1; nudge <= 1; ++nudge) rows.push_back({part + nudge, 2000 * unit});
    }
    int doubleDiffers = 0;
    for (const auto& row : rows) {
        Extended soft = SoftShare(row.first, row.second);
        Extended unit = UnitShare(row.first, row.second);
        table.Check(Same(soft, unit), [&] {
            return std::to_string(row.first) + " of " + std::to_string(row.second) + ": ours " + Bits(soft) +
                   ", the unit's " + Bits(unit);
        });
        volatile double part = static_cast<double>(row.first);
        volatile double whole = static_cast<double>(row.second);
        double inDouble = part / whole * 100;
        if (FormatNumber(FromUnit(inDouble), "###.0") != FormatNumber(unit, "###.0")) ++doubleDiffers;
    }
    EXPECT_EQ(table.mismatches, 0) << "of " << table.rows;
    EXPECT_GT(doubleDiffers, 0);
}

// The midpoint a fill's title meets (tests/unit/wipe_test.cpp): the unit and
// the program give 99.8, a double 99.9.
TEST(ExtendedAgainstTheUnit, TheTitlesShareAtAMidpointIsNotADoubles) {
    Extended unit = UnitShare(199700000, 200000000);
    EXPECT_TRUE(Same(SoftShare(199700000, 200000000), unit)) << Bits(unit);
    EXPECT_EQ(FormatNumber(unit, "###.0"), "99.8");
    volatile double part = 199700000.0;
    volatile double whole = 200000000.0;
    EXPECT_EQ(FormatNumber(FromUnit(part / whole * 100), "###.0"), "99.9");
}

// Nothing of the program's arithmetic rests on the unit: its texts are the
// same whatever precision and rounding the unit was left in.
TEST(ExtendedAgainstTheUnit, TheUnitsModeChangesNothing) {
    // The unit itself in that mode gives another text for 12.35 %.
    Extended quotient = OnUnit(Operation::Divide, ToExtended(247), ToExtended(2000), UNIT_DOUBLE_ROUNDING_DOWN);
    Extended inThatMode = OnUnit(Operation::Multiply, quotient, ToExtended(100), UNIT_DOUBLE_ROUNDING_DOWN);
    EXPECT_EQ(FormatNumber(inThatMode, "###.0"), "12.3");
    EXPECT_EQ(FormatNumber(UnitShare(247, 2000), "###.0"), "12.4");

    const std::pair<int64_t, int64_t> shares[] = {
        {247, 2000}, {1, 3}, {2, 3}, {500107862016 - 3 * 53687091, 500107862016}};
    for (const auto& share : shares) {
        ByteText expected = FormatNumber(SoftShare(share.first, share.second), "###.0");
        uint16_t saved = UnitControlWord();
        LoadUnitControlWord(UNIT_DOUBLE_ROUNDING_DOWN);
        ByteText text = FormatNumber(SoftShare(share.first, share.second), "###.0");
        int64_t slice = StoreInteger(IntDiv(ToExtended(2147483647), ToExtended(40)));
        LoadUnitControlWord(saved);
        EXPECT_EQ(text, expected);
        EXPECT_EQ(slice, 53687091);
    }
}

}  // namespace
