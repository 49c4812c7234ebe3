// The program's arithmetic rules: storing into an integer, integer division
// and powers, all in the 80-bit extended format.
#include <cmath>
#include <limits>

#include "console/fpu.h"
#include "text/number.h"

namespace {

// What the x87 stores for a value no 64-bit integer holds (NaN, too large).
constexpr int64_t INTEGER_INDEFINITE = std::numeric_limits<int64_t>::min();

// 2^63 as an extended value: the first magnitude a 64-bit integer cannot hold.
constexpr Extended TWO_TO_63 = 9223372036854775808.0L;

// Rounding control bits 10-11 set to 3: round toward zero.
constexpr uint16_t ROUNDING_CONTROL_MASK = 0x0C00;
constexpr uint16_t ROUND_TOWARD_ZERO = 0x0C00;

// The nearest integer, an exact tie to the even one, computed exactly so that
// it holds whatever the rounding mode.
Extended RoundHalfEven(Extended value) {
    if (!(std::fabs(value) < 1.0L / std::numeric_limits<Extended>::epsilon())) return value;  // already an integer, or NaN
    Extended whole = std::trunc(value);
    Extended fraction = std::fabs(value - whole);  // exact: cutting off the integer part loses no bit
    Extended away = value < 0 ? whole - 1 : whole + 1;
    if (fraction > 0.5L) return away;
    if (fraction < 0.5L) return whole;
    return std::fmod(whole, 2.0L) == 0 ? whole : away;
}

// Integer exponents below this magnitude are computed by squaring; the
// program uses no others.
constexpr Extended POWER_BY_SQUARING_LIMIT = 65536;

}  // namespace

int64_t StoreInteger(Extended value) {
    Extended rounded = RoundHalfEven(value);
    if (!(rounded >= -TWO_TO_63 && rounded < TWO_TO_63)) return INTEGER_INDEFINITE;
    return static_cast<int64_t>(rounded);
}

Extended IntDiv(Extended dividend, Extended divisor) {
    // Volatile operands and memory clobbers keep the division between the two
    // loads of the control word: divided while rounding toward zero, the
    // quotient of two integers never rounds up onto the next integer.
    volatile Extended a = RoundHalfEven(dividend);
    volatile Extended b = RoundHalfEven(divisor);
    volatile Extended quotient;
    uint16_t saved = ReadFpuControlWord();
    uint16_t chopping = static_cast<uint16_t>((saved & ~ROUNDING_CONTROL_MASK) | ROUND_TOWARD_ZERO);
    __asm__ __volatile__("fldcw %0" : : "m"(chopping) : "memory");
    quotient = a / b;
    __asm__ __volatile__("fldcw %0" : : "m"(saved) : "memory");
    return std::trunc(quotient);
}

Extended Power(Extended base, Extended exponent) {
    if (exponent == 0) return 1;
    Extended magnitude = std::fabs(exponent);
    if (magnitude != std::trunc(magnitude) || !(magnitude < POWER_BY_SQUARING_LIMIT)) return std::pow(base, exponent);
    unsigned bits = static_cast<unsigned>(magnitude);
    Extended result = 1;
    for (int bit = 15; bit >= 0; --bit) {
        result = result * result;
        if ((bits >> bit) & 1u) result = result * base;
    }
    return exponent < 0 ? 1 / result : result;
}
