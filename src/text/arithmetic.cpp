// The program's arithmetic rules: storing into an integer and integer
// division, both in the 80-bit extended format.
#include <limits>

#include "text/number.h"

namespace {

// What the x87 stores for a value no 64-bit integer holds (NaN, infinities,
// magnitudes from 2^63 up); -2^63 itself has the same bits.
constexpr int64_t INTEGER_INDEFINITE = std::numeric_limits<int64_t>::min();
constexpr int INTEGER_BITS = 63;  // of a signed 64-bit integer's magnitude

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
