#include "text/number.h"

ByteText FormatNumber(Extended, const ByteText&) { return ByteText("0"); }
ByteText NumberText(Extended) { return ByteText("0"); }
