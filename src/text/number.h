// Number formatting and the program's arithmetic rules.
//
// Every numeric expression is evaluated in the 80-bit extended format of
// text/extended.h: a 64-bit significand, round to nearest with ties to even.
// Byte counts are signed 64-bit integers; storing a value into one rounds to
// nearest even.
#pragma once

#include <cstdint>

#include "text/extended.h"
#include "text/text.h"

// Rounds to the nearest integer, ties to even, as a store into a 64-bit
// integer variable does.
int64_t StoreInteger(Extended value);

ByteText FormatNumber(Extended value, const ByteText& mask);
ByteText NumberText(Extended value);
Extended IntDiv(Extended dividend, Extended divisor);
