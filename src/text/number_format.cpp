// Number texts: the three masks and the plain decimal text.
#include <algorithm>
#include <string>

#include "text/decimal.h"

namespace {

// What a mask asks for. Only "#,", "00000000" and "###.0" occur; each
// placeholder is read for what these three need of it.
struct MaskLayout {
    int minimumIntegerDigits;  // "0" placeholders before the point, at least 1
    bool grouping;             // a "," after a placeholder before the point
    int decimals;              // placeholders after the point
};

MaskLayout ReadMask(const ByteText& mask) {
    MaskLayout layout{0, false, 0};
    bool afterPoint = false;
    bool afterPlaceholder = false;
    for (char c : mask) {
        bool placeholder = c == '0' || c == '#';
        if (c == '.') afterPoint = true;
        else if (placeholder && afterPoint) ++layout.decimals;
        else if (c == '0') ++layout.minimumIntegerDigits;
        else if (c == ',' && afterPlaceholder && !afterPoint) layout.grouping = true;
        afterPlaceholder = placeholder;
    }
    if (layout.minimumIntegerDigits < 1) layout.minimumIntegerDigits = 1;
    return layout;
}

constexpr int NUMBER_TEXT_DIGITS = 15;

// Adds one to the last digit of a digit string; false when it was all nines
// (they are all zeros then, and a leading 1 is missing).
bool Increment(std::string& digits) {
    for (size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return true;
        }
        digits[i] = '0';
    }
    return false;
}

bool IsOdd(char digit) { return ((digit - '0') & 1) != 0; }

ByteText NonFiniteText(Extended value) {
    if (IsNaN(value)) return "NAN";
    return IsNegative(value) ? "-INF" : "INF";
}

ByteText Grouped(const std::string& digits) {
    ByteText text;
    for (size_t i = 0; i < digits.size(); ++i) {
        size_t left = digits.size() - i;
        if (i > 0 && left % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

}  // namespace

ByteText FormatNumber(Extended value, const ByteText& mask) {
    if (!IsFinite(value)) return NonFiniteText(value);
    MaskLayout layout = ReadMask(mask);
    DecimalForm form = ToDecimalForm(value);
    std::string digits(form.digits, DECIMAL_DIGITS);

    std::string integer;
    std::string fraction;
    if (form.exponent >= 1) {
        size_t split = std::min(static_cast<size_t>(form.exponent), digits.size());
        integer = digits.substr(0, split);
        integer.append(static_cast<size_t>(form.exponent) - split, '0');
        fraction = digits.substr(split);
    } else {
        fraction = std::string(static_cast<size_t>(-form.exponent), '0') + digits;
    }

    size_t decimals = static_cast<size_t>(layout.decimals);
    std::string kept = integer + fraction.substr(0, decimals);
    if (fraction.size() < decimals) kept.append(decimals - fraction.size(), '0');
    if (fraction.size() > decimals) {
        char dropped = fraction[decimals];
        bool laterNonZero = fraction.find_first_not_of('0', decimals + 1) != std::string::npos;
        bool lastOdd = !kept.empty() && IsOdd(kept.back());
        bool up = dropped > '5' || (dropped == '5' && (laterNonZero || lastOdd));
        if (up && !Increment(kept)) kept.insert(kept.begin(), '1');
    }
    integer = kept.substr(0, kept.size() - decimals);
    fraction = kept.substr(kept.size() - decimals);
    if (integer.empty()) integer = "0";

    bool minus = form.negative && integer + fraction != "0";
    ByteText text = minus ? "-" : "";
    if (integer.size() < static_cast<size_t>(layout.minimumIntegerDigits))
        integer.insert(0, static_cast<size_t>(layout.minimumIntegerDigits) - integer.size(), '0');
    text += layout.grouping ? Grouped(integer) : integer;
    if (decimals > 0) text += "." + fraction;
    return text;
}

ByteText NumberText(Extended value) {
    if (!IsFinite(value)) return NonFiniteText(value);
    DecimalForm form = ToDecimalForm(value);
    std::string digits(form.digits, NUMBER_TEXT_DIGITS);
    int exponent = form.exponent;
    // Only the 16th digit decides, as the 18-digit form is rounded once more.
    char next = form.digits[NUMBER_TEXT_DIGITS];
    bool up = next > '5' || (next == '5' && IsOdd(digits.back()));
    if (up && !Increment(digits)) {
        digits.insert(digits.begin(), '1');
        digits.pop_back();
        ++exponent;
    }
    size_t significant = digits.find_last_not_of('0');
    if (significant == std::string::npos) return "0";
    digits.resize(significant + 1);

    int count = static_cast<int>(digits.size());
    ByteText text = form.negative ? "-" : "";
    // A mantissa of one digit, a point and the other digits, then the power of ten.
    auto scientific = [&](const char* sign, int power) {
        text += digits[0];
        if (count > 1) text += "." + digits.substr(1);
        text += sign + std::to_string(power);
    };
    if (exponent >= count) {
        if (exponent <= NUMBER_TEXT_DIGITS) text += digits + std::string(static_cast<size_t>(exponent - count), '0');
        else scientific("E+", exponent - 1);
    } else if (exponent > 0) {
        text += digits.substr(0, static_cast<size_t>(exponent)) + "." + digits.substr(static_cast<size_t>(exponent));
    } else if (count - exponent <= NUMBER_TEXT_DIGITS) {
        text += "." + std::string(static_cast<size_t>(-exponent), '0') + digits;
    } else {
        scientific("E-", 1 - exponent);
    }
    return text;
}
