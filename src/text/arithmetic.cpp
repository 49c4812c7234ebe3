// The program's arithmetic rules: storing into an integer, integer division
// and powers, all in the 80-bit extended format.
#include <limits>

#include "text/number.h"

namespace {

// What the x87 stores for a value no 64-bit integer holds (NaN, infinities,
// magnitudes from 2^63 up); -2^63 itself has the same bits.
constexpr int64_t INTEGER_INDEFINITE = std::numeric_limits<int64_t>::min();
constexpr int INTEGER_BITS = 63;  // of a signed 64-bit integer's magnitude

// Integer exponents below this magnitude are computed by squaring; the
// program uses no others.
constexpr int64_t POWER_BY_SQUARING_LIMIT = 65536;
constexpr int POWER_BITS = 16;
static_assert(POWER_BY_SQUARING_LIMIT == int64_t{1} << POWER_BITS, "every exponent bit is squared in");

}  // namespace

int64_t StoreInteger(Extended value) {
    Extended rounded = RoundToInteger(value, Rounding::NearestEven);
    if (!IsFinite(rounded)) return INTEGER_INDEFINITE;
    if (rounded.significand == 0) return 0;
    // A non-zero integer is a normal value, its exponent 0 or more.
    int exponent = (rounded.signAndExponent & EXTENDED_EXPONENT_MASK) - EXTENDED_EXPONENT_BIAS;
    if (exponent >= INTEGER_BITS) return INTEGER_INDEFINITE;
    int64_t magnitude = static_cast<int64_t>(rounded.significand >> (INTEGER_BITS - exponent));
    return IsNegative(rounded) ? -magnitude : magnitude;
}

Extended IntDiv(Extended dividend, Extended divisor) {
    // Divided rounding toward zero, the quotient of two integers never
    // rounds up onto the next integer.
    Extended quotient = Divide(RoundToInteger(dividend, Rounding::NearestEven),
                               RoundToInteger(divisor, Rounding::NearestEven), Rounding::TowardZero);
    return RoundToInteger(quotient, Rounding::TowardZero);
}

Extended Power(Extended base, Extended exponent) {
    const Extended one = ToExtended(1);
    if (Compare(exponent, ToExtended(0)) == Ordering::Equal) return one;
    uint16_t unsignedExponent = static_cast<uint16_t>(exponent.signAndExponent & EXTENDED_EXPONENT_MASK);
    Extended magnitude = {exponent.significand, unsignedExponent};
    bool integral = Compare(RoundToInteger(magnitude, Rounding::TowardZero), magnitude) == Ordering::Equal;
    if (!integral || Compare(magnitude, ToExtended(POWER_BY_SQUARING_LIMIT)) != Ordering::Less)
        return EXTENDED_DEFAULT_NAN;
    int64_t bits = StoreInteger(magnitude);
    Extended result = one;
    for (int bit = POWER_BITS - 1; bit >= 0; --bit) {
        result = Multiply(result, result);
        if ((bits >> bit) & 1) result = Multiply(result, base);
    }
    return IsNegative(exponent) ? Divide(one, result, Rounding::NearestEven) : result;
}
