// The non-blocking keyboard poll.
#pragma once

#include "text/text.h"

// The text of the first key press waiting in the console input, removed from
// it; the empty text when none is waiting. Never waits.
Utf16Text PollKey();
