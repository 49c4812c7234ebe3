// Terminal input bytes as console key records.
//
// A terminal sends characters as UTF-8 and the keys without a character as
// escape sequences; a console reports both as key records. The program asks
// of a key only whether it was Escape, so a record carries the key's
// character (none for an arrow or a function key) and nothing else. The
// decoder is a pure function so that every byte pattern can be tried without
// a terminal.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/platform.h"

namespace posix {

// Decodes the keys at the front of `bytes`, appending a key-down and a key-up
// record for each, and returns how many bytes they took.
//
// An ESC is the Escape key unless it begins a complete CSI or SS3 sequence,
// and the bytes after such an Escape are further keys: Escape is never lost
// to a key pressed after it, and Alt with a key reads as Escape and the key.
// An arrow or a function key stays one key.
//
// Bytes at the end that may begin a key still arriving (an ESC, a cut-off
// escape sequence or UTF-8 character) are left for the next call, unless
// `settled` says nothing more is coming; then they are decided as they stand:
// the ESC of a cut-off sequence is Escape, and a cut-off UTF-8 character is
// its bytes, one by one.
size_t DecodeTerminalKeys(const char* bytes, size_t length, bool settled, std::vector<INPUT_RECORD>& records);

}  // namespace posix
