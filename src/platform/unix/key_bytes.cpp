#include "platform/unix/key_bytes.h"

namespace native {
namespace {

constexpr unsigned char ESC = 0x1B;
constexpr unsigned char CTRL_C = 0x03;
constexpr unsigned char CSI_INTRODUCER = '[';
constexpr unsigned char SS3_INTRODUCER = 'O';
constexpr unsigned char FIRST_NON_ASCII = 0x80;

constexpr KeyBytes WAIT = {Key::None, 0};

// The UTF-8 length a lead byte announces; 1 for a byte that leads nothing.
size_t AnnouncedLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// One character at the front of the bytes, one key whatever its length. A
// byte that starts no character, or whose character is broken off by a byte
// that does not continue it, is a key of its own.
KeyBytes CharacterKey(const unsigned char* bytes, size_t length, bool settled) {
    unsigned char lead = bytes[0];
    if (lead == CTRL_C) return {Key::Stop, 1};
    if (lead < FIRST_NON_ASCII) return {Key::Other, 1};
    size_t announced = AnnouncedLength(lead);
    size_t present = announced < length ? announced : length;
    for (size_t i = 1; i < present; ++i)
        if (!IsContinuation(bytes[i])) return {Key::Other, 1};
    if (present < announced) return settled ? KeyBytes{Key::Other, 1} : WAIT;
    return {Key::Other, announced};
}

// --- Escape sequences ------------------------------------------------------------

constexpr bool IsParameterByte(unsigned char byte) { return byte >= 0x30 && byte <= 0x3F; }
constexpr bool IsIntermediateByte(unsigned char byte) { return byte >= 0x20 && byte <= 0x2F; }
constexpr bool IsFinalByte(unsigned char byte) { return byte >= 0x40 && byte <= 0x7E; }
// "<", "=", ">", "?" open the terminal's replies and reports, never a key.
constexpr bool IsPrivateByte(unsigned char byte) { return byte >= 0x3C && byte <= 0x3F; }

// What the bytes after an ESC and its introducer are.
enum class Sequence { Complete, CutOff, Broken };

// A CSI or SS3 sequence at the front of the bytes (ESC and its introducer
// included): complete (its key and length in `key`), cut off by the end of
// the bytes, or broken by a byte that neither continues nor ends it. A
// complete sequence is one key without a character (an arrow, a function
// key, with or without modifiers), unless it holds a private or an
// intermediate byte: such are the terminal's replies and reports, never a
// key the user typed, and they are taken and are no key.
Sequence SequenceKey(const unsigned char* bytes, size_t length, KeyBytes& key) {
    bool ss3 = bytes[1] == SS3_INTRODUCER;
    size_t at = 2;
    // The Linux console's F1 to F5: ESC [ [ and a letter.
    if (!ss3 && at < length && bytes[at] == '[') {
        if (at + 1 >= length) return Sequence::CutOff;
        if (!IsFinalByte(bytes[at + 1])) return Sequence::Broken;
        key = {Key::Other, at + 2};
        return Sequence::Complete;
    }
    bool foreign = false;
    for (; at < length && IsParameterByte(bytes[at]); ++at) foreign = foreign || IsPrivateByte(bytes[at]);
    for (; at < length && IsIntermediateByte(bytes[at]); ++at) foreign = true;
    if (at == length) return Sequence::CutOff;
    if (!IsFinalByte(bytes[at])) return Sequence::Broken;
    key = {foreign ? Key::None : Key::Other, at + 1};
    return Sequence::Complete;
}

// What starts with ESC: a sequence or the Escape key. ESC then Enter is
// Escape (and Enter after it), ESC "[" then Enter is Escape (then "[" and
// Enter). An ESC with nothing waiting behind it is Escape at once: a
// terminal sends the bytes of one key together, so the rest of a sequence is
// there when its ESC is; an arrow key whose halves a slow network did split
// can therefore abort a wipe, which is harmless (the restore follows), while
// holding every ESC back to be sure would let a wipe on a fast volume run on
// for several writes after the user pressed Escape.
KeyBytes EscapeKey(const unsigned char* bytes, size_t length, bool settled) {
    if (length == 1 && !settled) return WAIT;
    if (length > 1 && (bytes[1] == CSI_INTRODUCER || bytes[1] == SS3_INTRODUCER)) {
        KeyBytes key = WAIT;
        Sequence sequence = SequenceKey(bytes, length, key);
        if (sequence == Sequence::Complete) return key;
        if (sequence == Sequence::CutOff && !settled) return WAIT;
    }
    return {Key::Escape, 1};
}

}  // namespace

KeyBytes FirstKey(const char* bytes, size_t length, bool settled) {
    if (length == 0) return WAIT;
    const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes);
    return in[0] == ESC ? EscapeKey(in, length, settled) : CharacterKey(in, length, settled);
}

}  // namespace native
