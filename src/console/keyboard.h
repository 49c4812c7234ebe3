// The non-blocking keyboard poll.
#pragma once

#include "text/text.h"

// What the Escape key types: the key text PollKey gives for it.
constexpr char16_t ESCAPE_CHARACTER = 27;
// What Ctrl+C types where it is a key and not a control event: the console
// with processed input off, a terminal with its signal keys off.
constexpr char16_t CTRL_C_CHARACTER = 3;

// The text of the first key press waiting in the console input, removed from
// it; the empty text when none is waiting. Never waits.
Utf16Text PollKey();
