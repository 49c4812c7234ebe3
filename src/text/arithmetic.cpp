#include "text/number.h"

int64_t StoreInteger(Extended value) { return static_cast<int64_t>(value); }
Extended IntDiv(Extended dividend, Extended divisor) { return dividend / divisor; }
Extended Power(Extended base, Extended) { return base; }
