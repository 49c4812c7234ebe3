// The exact decimal form of an extended-precision number, the first step of
// every number text.
#pragma once

#include "text/number.h"

constexpr int DECIMAL_DIGITS = 18;

// The magnitude is 0.d1 d2 ... d18 x 10^exponent, rounded to 18 significant
// digits to nearest, an exact tie to the even digit. Zero is eighteen zeros
// with exponent 1 and no sign.
struct DecimalForm {
    bool negative;
    char digits[DECIMAL_DIGITS];  // '0' to '9'
    int exponent;
};

// Infinities and NaNs have no decimal form: they give that of zero.
DecimalForm ToDecimalForm(Extended value);
