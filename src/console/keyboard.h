// The non-blocking keyboard poll.
#pragma once

#include "text/text.h"

// What the Escape key types: the key text PollKey gives for it.
constexpr char16_t ESCAPE_CHARACTER = 27;

// The text of the first key press waiting in the console input, removed from
// it; the empty text when none is waiting. Never waits.
Utf16Text PollKey();
