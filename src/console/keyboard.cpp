#include "console/keyboard.h"

Utf16Text PollKey() { return Utf16Text(); }
