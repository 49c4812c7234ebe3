#include "text/text.h"

void ReadCommandLine() {}
Utf16Text CommandTail() { return Utf16Text(); }
