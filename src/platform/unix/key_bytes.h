// Which key terminal bytes begin with: a pure function, so that every byte
// pattern can be tried without a terminal.
#pragma once

#include <cstddef>

#include "platform/console.h"

namespace native {

struct KeyBytes {
    Key key;      // None for bytes that are taken and are no key
    size_t used;  // 0 while the key may still be arriving
};

// The key at the front of the bytes and how many bytes it takes.
//
// A terminal sends characters as UTF-8 and the keys without a character as
// escape sequences. An ESC is the Escape key unless it begins a complete CSI
// or SS3 sequence, and the bytes after such an Escape are further keys:
// Escape is never lost to a key pressed after it, and Alt with a key reads
// as Escape and the key. An arrow or a function key is one key, Other. A
// terminal's replies and reports are taken and are no key. Ctrl+C (byte 3)
// is Stop: it arrives as a byte where the terminal has its signal keys off.
//
// Bytes at the end that may begin a key still arriving (an ESC, a cut-off
// escape sequence or UTF-8 character) are left for a later call, unless
// `settled` says nothing more is coming; then they are decided as they
// stand: the ESC of a cut-off sequence is Escape, and a cut-off UTF-8
// character is its bytes, one key each.
KeyBytes FirstKey(const char* bytes, size_t length, bool settled);

}  // namespace native
