#include "text/text.h"

Utf16Text CurrentDirectory(ErrorSlot&) { return Utf16Text(); }
