// The operations of the 80-bit extended format, as the x87 unit does them
// with every exception masked and a 64-bit significand: every result is the
// exact one rounded once, to a denormal where it is that small, to an
// infinity (or, rounding toward zero, the largest finite value) where it is
// too large; an invalid operation gives the unit's default NaN, and a NaN
// operand is passed on quiet, as the unit chooses it.
#include "text/extended.h"

namespace {

constexpr int SIGNIFICAND_BITS = 64;
// The exponent of a denormal's integer-bit position, the same as the
// smallest normal value's.
constexpr int DENORMAL_EXPONENT = 1 - EXTENDED_EXPONENT_BIAS;
// Biased exponents of finite values run from 0 to this.
constexpr int LARGEST_FINITE_EXPONENT = EXTENDED_EXPONENT_MASK - 1;

// A 128-bit unsigned integer in two halves: the 32-bit Windows build has no
// wider integer type.
struct Wide {
    uint64_t high;
    uint64_t low;
};
constexpr int WIDE_BITS = 128;
constexpr int WIDE_TOP_BIT = WIDE_BITS - 1;

Wide MultiplyWide(uint64_t left, uint64_t right) {
    constexpr uint64_t HALF = 0xFFFFFFFFu;
    uint64_t leftLow = left & HALF, leftHigh = left >> 32;
    uint64_t rightLow = right & HALF, rightHigh = right >> 32;
    uint64_t lowLow = leftLow * rightLow;
    uint64_t lowHigh = leftLow * rightHigh;
    uint64_t highLow = leftHigh * rightLow;
    uint64_t highHigh = leftHigh * rightHigh;
    uint64_t middle = (lowLow >> 32) + (lowHigh & HALF) + (highLow & HALF);
    Wide product;
    product.low = (middle << 32) | (lowLow & HALF);
    product.high = highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32);
    return product;
}

// Shifts right, folding every bit shifted out into `sticky`.
Wide ShiftRightSticky(Wide value, int bits, bool& sticky) {
    if (bits <= 0) return value;
    if (bits >= WIDE_BITS) {
        sticky = sticky || value.high != 0 || value.low != 0;
        return {0, 0};
    }
    if (bits >= 64) {
        sticky = sticky || value.low != 0 || (bits > 64 && (value.high << (WIDE_BITS - bits)) != 0);
        return {0, bits == 64 ? value.high : value.high >> (bits - 64)};
    }
    sticky = sticky || (value.low << (64 - bits)) != 0;
    return {value.high >> bits, (value.low >> bits) | (value.high << (64 - bits))};
}

// An exact result before its rounding: significand x 2^(exponent - 127),
// with `sticky` set where non-zero bits lie below the 128 held. The
// significand is not zero.
struct Unrounded {
    bool negative;
    int exponent;
    Wide significand;
    bool sticky;
};

uint16_t SignBit(bool negative) { return negative ? EXTENDED_SIGN : 0; }

Extended Zero(bool negative) { return {0, SignBit(negative)}; }

Extended Infinity(bool negative) {
    return {EXTENDED_INTEGER_BIT, static_cast<uint16_t>(SignBit(negative) | EXTENDED_EXPONENT_MASK)};
}

Extended LargestFinite(bool negative) {
    return {~0ull, static_cast<uint16_t>(SignBit(negative) | LARGEST_FINITE_EXPONENT)};
}

int BiasedExponent(Extended value) { return value.signAndExponent & EXTENDED_EXPONENT_MASK; }

bool IsZero(Extended value) { return BiasedExponent(value) == 0 && value.significand == 0; }

bool IsInfinite(Extended value) {
    return BiasedExponent(value) == EXTENDED_EXPONENT_MASK && value.significand == EXTENDED_INTEGER_BIT;
}

bool IsSignalingNaN(Extended value) { return IsNaN(value) && (value.significand & EXTENDED_QUIET_BIT) == 0; }

Extended Quiet(Extended nan) { return {nan.significand | EXTENDED_QUIET_BIT, nan.signAndExponent}; }

// The NaN the unit passes on from two operands of which one or both are
// NaNs: a quiet one before a signaling one, then the larger significand,
// then the positive sign.
Extended PropagatedNaN(Extended left, Extended right) {
    if (!IsNaN(left)) return Quiet(right);
    if (!IsNaN(right)) return Quiet(left);
    if (IsSignalingNaN(left) != IsSignalingNaN(right)) return IsSignalingNaN(left) ? right : left;
    if (left.significand != right.significand) return Quiet(left.significand > right.significand ? left : right);
    return Quiet(IsNegative(left) ? right : left);
}

// The unbiased exponent of the integer-bit position, and the significand
// shifted until its integer bit is set; the value is finite and not zero.
struct Normalized {
    int exponent;
    uint64_t significand;
};

Normalized Normalize(Extended value) {
    int biased = BiasedExponent(value);
    Normalized form{biased == 0 ? DENORMAL_EXPONENT : biased - EXTENDED_EXPONENT_BIAS, value.significand};
    while ((form.significand & EXTENDED_INTEGER_BIT) == 0) {
        form.significand <<= 1;
        --form.exponent;
    }
    return form;
}

// Rounds an exact result once to the format.
Extended Round(Unrounded exact, Rounding rounding) {
    while ((exact.significand.high & EXTENDED_INTEGER_BIT) == 0) {
        exact.significand = {(exact.significand.high << 1) | (exact.significand.low >> 63), exact.significand.low << 1};
        --exact.exponent;
    }
    int biased = exact.exponent + EXTENDED_EXPONENT_BIAS;
    if (biased <= 0) {
        // Too small for a normal value: the significand moves right to the
        // denormals' exponent, and is rounded there.
        exact.significand = ShiftRightSticky(exact.significand, 1 - biased, exact.sticky);
        biased = 0;
    }
    uint64_t kept = exact.significand.high;
    bool half = (exact.significand.low >> 63) != 0;
    bool belowHalf = (exact.significand.low << 1) != 0 || exact.sticky;
    bool up = rounding == Rounding::NearestEven && half && (belowHalf || (kept & 1) != 0);
    if (up) {
        ++kept;
        if (kept == 0) {  // carried out of the significand: the next power of two
            kept = EXTENDED_INTEGER_BIT;
            ++biased;
        } else if (biased == 0 && (kept & EXTENDED_INTEGER_BIT) != 0) {
            biased = 1;  // a denormal rounded up to the smallest normal value
        }
    }
    if (biased > LARGEST_FINITE_EXPONENT)
        return rounding == Rounding::NearestEven ? Infinity(exact.negative) : LargestFinite(exact.negative);
    if (kept == 0) return Zero(exact.negative);
    return {kept, static_cast<uint16_t>(SignBit(exact.negative) | biased)};
}

Extended FromMagnitude(bool negative, uint64_t magnitude) {
    if (magnitude == 0) return Zero(negative);
    Unrounded exact{negative, WIDE_TOP_BIT, {0, magnitude}, false};
    return Round(exact, Rounding::NearestEven);  // exact: it has at most 64 bits
}

}  // namespace

bool IsNegative(Extended value) { return (value.signAndExponent & EXTENDED_SIGN) != 0; }

bool IsNaN(Extended value) {
    return BiasedExponent(value) == EXTENDED_EXPONENT_MASK && value.significand != EXTENDED_INTEGER_BIT;
}

bool IsFinite(Extended value) { return BiasedExponent(value) != EXTENDED_EXPONENT_MASK; }

Extended ToExtended(int64_t value) {
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    return FromMagnitude(value < 0, magnitude);
}

Extended Multiply(Extended left, Extended right) {
    if (IsNaN(left) || IsNaN(right)) return PropagatedNaN(left, right);
    bool negative = IsNegative(left) != IsNegative(right);
    if (IsInfinite(left) || IsInfinite(right)) {
        if (IsZero(left) || IsZero(right)) return EXTENDED_DEFAULT_NAN;
        return Infinity(negative);
    }
    if (IsZero(left) || IsZero(right)) return Zero(negative);
    Normalized a = Normalize(left);
    Normalized b = Normalize(right);
    // Two significands in [2^63, 2^64) give a product in [2^126, 2^128).
    Unrounded exact{negative, a.exponent + b.exponent + 1, MultiplyWide(a.significand, b.significand), false};
    return Round(exact, Rounding::NearestEven);
}

Extended Divide(Extended dividend, Extended divisor, Rounding rounding) {
    if (IsNaN(dividend) || IsNaN(divisor)) return PropagatedNaN(dividend, divisor);
    bool negative = IsNegative(dividend) != IsNegative(divisor);
    if (IsInfinite(dividend)) return IsInfinite(divisor) ? EXTENDED_DEFAULT_NAN : Infinity(negative);
    if (IsInfinite(divisor)) return Zero(negative);
    if (IsZero(divisor)) return IsZero(dividend) ? EXTENDED_DEFAULT_NAN : Infinity(negative);
    if (IsZero(dividend)) return Zero(negative);
    Normalized a = Normalize(dividend);
    Normalized b = Normalize(divisor);
    // Long division, one bit at a time: 128 bits of the quotient of two
    // significands in [2^63, 2^64), the first of them its integer bit, and
    // the remainder's sign of anything after them.
    uint64_t remainder = a.significand;
    Wide quotient{0, 0};
    for (int bit = 0; bit < WIDE_BITS; ++bit) {
        bool overflow = bit > 0 && (remainder >> 63) != 0;
        if (bit > 0) remainder <<= 1;
        bool one = overflow || remainder >= b.significand;
        if (one) remainder -= b.significand;  // wraps back below 2^64 where it overflowed
        quotient = {(quotient.high << 1) | (quotient.low >> 63), (quotient.low << 1) | (one ? 1u : 0u)};
    }
    Unrounded exact{negative, a.exponent - b.exponent, quotient, remainder != 0};
    return Round(exact, rounding);
}

Extended RoundToInteger(Extended value, Rounding rounding) {
    if (IsNaN(value)) return Quiet(value);
    if (!IsFinite(value) || IsZero(value)) return value;
    Normalized form = Normalize(value);
    if (form.exponent >= SIGNIFICAND_BITS - 1) return value;  // no fraction bits
    // The integer part, and what the fraction says about rounding it.
    int fractionBits = SIGNIFICAND_BITS - 1 - form.exponent;
    uint64_t integer = 0;
    bool half = false;
    bool belowHalf = false;
    if (fractionBits < SIGNIFICAND_BITS) {
        integer = form.significand >> fractionBits;
        half = ((form.significand >> (fractionBits - 1)) & 1) != 0;
        belowHalf = fractionBits > 1 && (form.significand << (SIGNIFICAND_BITS + 1 - fractionBits)) != 0;
    } else if (fractionBits == SIGNIFICAND_BITS) {
        half = true;  // the integer bit is the halves' place
        belowHalf = (form.significand << 1) != 0;
    }
    bool up = rounding == Rounding::NearestEven && half && (belowHalf || (integer & 1) != 0);
    return FromMagnitude(IsNegative(value), integer + (up ? 1 : 0));
}

Ordering Compare(Extended left, Extended right) {
    if (IsNaN(left) || IsNaN(right)) return Ordering::Unordered;
    if (IsZero(left) && IsZero(right)) return Ordering::Equal;
    if (IsNegative(left) != IsNegative(right)) return IsNegative(left) ? Ordering::Less : Ordering::Greater;
    // Of one sign, the exponent and then the significand order magnitudes,
    // denormals below the normal values.
    int leftExponent = BiasedExponent(left);
    int rightExponent = BiasedExponent(right);
    if (leftExponent == rightExponent && left.significand == right.significand) return Ordering::Equal;
    bool leftLarger =
        leftExponent != rightExponent ? leftExponent > rightExponent : left.significand > right.significand;
    return leftLarger != IsNegative(left) ? Ordering::Greater : Ordering::Less;
}
