// The decimal form of an 80-bit number, computed exactly from its significand
// and binary exponent with big-integer arithmetic. The C library's own
// conversions are not used: they differ between systems, and the program's
// texts must not.
#include "text/decimal.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int SIGNIFICAND_BITS = 64;

struct BinaryForm {
    bool negative;
    unsigned biasedExponent;
    uint64_t significand;
    int exponent;  // the magnitude is significand x 2^exponent
};

BinaryForm Decompose(Extended value) {
    BinaryForm form{};
    form.significand = value.significand;
    form.negative = IsNegative(value);
    form.biasedExponent = value.signAndExponent & EXTENDED_EXPONENT_MASK;
    // Denormals have the exponent of the smallest normal numbers.
    int unbiased = (form.biasedExponent == 0 ? 1 : static_cast<int>(form.biasedExponent)) - EXTENDED_EXPONENT_BIAS;
    form.exponent = unbiased - (SIGNIFICAND_BITS - 1);
    return form;
}

// A non-negative integer in 32-bit limbs, least significant first.
using BigInteger = std::vector<uint32_t>;

void Trim(BigInteger& number) {
    while (!number.empty() && number.back() == 0) number.pop_back();
}

BigInteger FromUint64(uint64_t value) {
    BigInteger number{static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)};
    Trim(number);
    return number;
}

void MultiplySmall(BigInteger& number, uint32_t factor) {
    uint64_t carry = 0;
    for (uint32_t& limb : number) {
        uint64_t product = static_cast<uint64_t>(limb) * factor + carry;
        limb = static_cast<uint32_t>(product);
        carry = product >> 32;
    }
    if (carry != 0) number.push_back(static_cast<uint32_t>(carry));
}

constexpr uint32_t FIVE_TO_13 = 1220703125;  // the largest power of 5 in 32 bits
static_assert(FIVE_TO_13 == 5ull * 5 * 5 * 5 * 5 * 5 * 5 * 5 * 5 * 5 * 5 * 5 * 5, "5^13");

void MultiplyByPowerOfFive(BigInteger& number, int power) {
    for (; power >= 13; power -= 13) MultiplySmall(number, FIVE_TO_13);
    uint32_t rest = 1;
    for (; power > 0; --power) rest *= 5;
    MultiplySmall(number, rest);
}

void ShiftLeft(BigInteger& number, int bits) {
    if (number.empty() || bits == 0) return;
    size_t limbs = static_cast<size_t>(bits / 32);
    int within = bits % 32;
    number.insert(number.begin(), limbs, 0);
    if (within == 0) return;
    uint32_t carry = 0;
    for (size_t i = limbs; i < number.size(); ++i) {
        uint32_t limb = number[i];
        number[i] = (limb << within) | carry;
        carry = limb >> (32 - within);
    }
    if (carry != 0) number.push_back(carry);
}

// Shifts right and tells whether any bit shifted out was 1.
bool ShiftRight(BigInteger& number, int bits) {
    size_t limbs = static_cast<size_t>(bits / 32);
    int within = bits % 32;
    bool lost = false;
    for (size_t i = 0; i < limbs && i < number.size(); ++i) lost = lost || number[i] != 0;
    if (limbs >= number.size()) {
        number.clear();
        return lost;
    }
    number.erase(number.begin(), number.begin() + static_cast<std::ptrdiff_t>(limbs));
    if (within != 0) {
        lost = lost || (number[0] & ((1u << within) - 1)) != 0;
        for (size_t i = 0; i < number.size(); ++i) {
            uint32_t high = i + 1 < number.size() ? number[i + 1] << (32 - within) : 0;
            number[i] = (number[i] >> within) | high;
        }
    }
    Trim(number);
    return lost;
}

constexpr uint32_t BILLION = 1000000000;

// All decimal digits of a positive integer, most significant first.
std::string DecimalDigitsOf(BigInteger number) {
    std::string reversed;
    Trim(number);
    while (!number.empty()) {
        uint64_t remainder = 0;
        for (size_t i = number.size(); i-- > 0;) {
            uint64_t current = (remainder << 32) | number[i];
            number[i] = static_cast<uint32_t>(current / BILLION);
            remainder = current % BILLION;
        }
        Trim(number);
        for (int i = 0; i < 9; ++i) {
            reversed += static_cast<char>('0' + remainder % 10);
            remainder /= 10;
        }
    }
    while (reversed.size() > 1 && reversed.back() == '0') reversed.pop_back();
    return std::string(reversed.rbegin(), reversed.rend());
}

// floor(power x log10(2)), within one for every power the format has.
int FloorLog10OfPowerOfTwo(int power) {
    long long scaled = static_cast<long long>(power) * 30103;
    long long floorDivided = scaled >= 0 ? scaled / 100000 : -((-scaled + 99999) / 100000);
    return static_cast<int>(floorDivided);
}

// The exact value as the integer digits of value x 10^shift, at least 19 of
// them, with `inexact` set when a fraction below the last digit was cut off.
struct ScaledDigits {
    std::string digits;
    int shift;
    bool inexact;
};

ScaledDigits ExactDigits(const BinaryForm& form) {
    BigInteger number = FromUint64(form.significand);
    if (form.exponent >= 0) {
        ShiftLeft(number, form.exponent);
        return {DecimalDigitsOf(number), 0, false};
    }
    // significand x 2^exponent x 10^shift = significand x 5^shift x
    // 2^(shift + exponent), with the shift chosen so that the integer part has
    // at least 19 digits: the 18 kept and the one that rounds them. What the
    // shift to the right drops only tells whether the value was exact.
    int bitLength = 64;
    while (bitLength > 0 && ((form.significand >> (bitLength - 1)) & 1) == 0) --bitLength;
    int lowerLog10 = FloorLog10OfPowerOfTwo(bitLength + form.exponent - 1) - 1;
    int shift = lowerLog10 >= 19 ? 0 : 19 - lowerLog10;
    for (;;) {
        BigInteger scaled = number;
        MultiplyByPowerOfFive(scaled, shift);
        int twos = shift + form.exponent;
        bool inexact = false;
        if (twos >= 0) ShiftLeft(scaled, twos);
        else inexact = ShiftRight(scaled, -twos);
        ScaledDigits result{DecimalDigitsOf(scaled), shift, inexact};
        if (result.digits.size() > DECIMAL_DIGITS) return result;
        ++shift;  // the estimate was short; never expected
    }
}

DecimalForm ZeroForm() {
    DecimalForm form{};
    std::memset(form.digits, '0', sizeof form.digits);
    form.exponent = 1;
    return form;
}

}  // namespace

DecimalForm ToDecimalForm(Extended value) {
    BinaryForm binary = Decompose(value);
    if (binary.significand == 0 || binary.biasedExponent == EXTENDED_EXPONENT_MASK) return ZeroForm();
    ScaledDigits exact = ExactDigits(binary);
    const std::string& all = exact.digits;

    DecimalForm form{};
    form.negative = binary.negative;
    form.exponent = static_cast<int>(all.size()) - exact.shift;
    std::memset(form.digits, '0', sizeof form.digits);
    size_t kept = all.size() < DECIMAL_DIGITS ? all.size() : DECIMAL_DIGITS;
    std::memcpy(form.digits, all.data(), kept);
    if (all.size() <= DECIMAL_DIGITS) return form;  // exact: nothing dropped

    char first = all[DECIMAL_DIGITS];
    bool restNonZero = exact.inexact || all.find_first_not_of('0', DECIMAL_DIGITS + 1) != std::string::npos;
    bool lastOdd = ((form.digits[DECIMAL_DIGITS - 1] - '0') & 1) != 0;
    bool up = first > '5' || (first == '5' && (restNonZero || lastOdd));
    if (!up) return form;
    int i = DECIMAL_DIGITS - 1;
    while (i >= 0 && form.digits[i] == '9') form.digits[i--] = '0';
    if (i >= 0) {
        ++form.digits[i];
    } else {
        form.digits[0] = '1';  // 999...9 became 1000...0
        ++form.exponent;
    }
    return form;
}
