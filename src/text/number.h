// Number formatting and the program's arithmetic rules.
//
// Every numeric expression is evaluated in the x87 80-bit extended format:
// a 64-bit significand, round to nearest with ties to even. Byte counts are
// signed 64-bit integers; storing a value into one rounds to nearest even.
#pragma once

#include <cstdint>
#include <limits>

#include "text/text.h"

using Extended = long double;
static_assert(std::numeric_limits<Extended>::digits == 64,
              "the arithmetic needs the 80-bit extended format (64-bit significand) as long double");
static_assert(std::numeric_limits<Extended>::radix == 2, "binary floating point");

// Rounds to the nearest integer, ties to even, as a store into a 64-bit
// integer variable does.
int64_t StoreInteger(Extended value);

ByteText FormatNumber(Extended value, const ByteText& mask);
ByteText NumberText(Extended value);
Extended IntDiv(Extended dividend, Extended divisor);
Extended Power(Extended base, Extended exponent);
