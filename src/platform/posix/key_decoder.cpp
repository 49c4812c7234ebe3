// How terminal bytes become the key records a console would report.
#include "key_decoder.h"

#include <string>

#include "posix_internal.h"

namespace posix {
namespace {

constexpr unsigned char ESC = 0x1B;
constexpr unsigned char DEL = 0x7F;
constexpr unsigned char CSI_INTRODUCER = '[';
constexpr unsigned char SS3_INTRODUCER = 'O';
// What a key without a character carries: an arrow, a function key.
constexpr char16_t NO_CHARACTER = 0;

// A key as a console reports it, down then up. The program asks of a key
// only whether it was Escape, which the character tells, so the records carry
// no scan code and no modifier state.
void AddKey(std::vector<INPUT_RECORD>& records, char16_t character) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    key.bKeyDown = TRUE;
    key.wRepeatCount = 1;
    key.uChar.UnicodeChar = character;
    records.push_back(record);
    key.bKeyDown = FALSE;
    records.push_back(record);
}

// An ASCII byte as the character a console reports for it: Enter as CR
// whether the terminal sends CR or NL, Backspace as 8 whether it sends 8 or
// DEL, every other byte as itself (the terminal has already folded Ctrl into
// the control characters: Ctrl+C is 3).
void AddAsciiKey(std::vector<INPUT_RECORD>& records, unsigned char byte) {
    if (byte == '\n') byte = '\r';
    if (byte == DEL) byte = '\b';
    AddKey(records, byte);
}

// The UTF-8 length a lead byte announces; 1 for a byte that leads nothing.
size_t AnnouncedLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// One character at the front of the bytes; 0 while the rest of it may still
// arrive. One beyond U+FFFF comes as two records of one unit each, as a
// console gives it.
size_t DecodeCharacter(const unsigned char* bytes, size_t length, bool settled, std::vector<INPUT_RECORD>& records) {
    unsigned char lead = bytes[0];
    if (lead < 0x80) {
        AddAsciiKey(records, lead);
        return 1;
    }
    size_t announced = AnnouncedLength(lead);
    size_t present = announced < length ? announced : length;
    bool continues = true;
    for (size_t i = 1; i < present; ++i) continues = continues && IsContinuation(bytes[i]);
    if (present < announced && continues && !settled) return 0;
    // The layer's one rule for text: a byte that starts no valid character
    // stands for itself as U+DC80 to U+DCFF.
    std::u16string units = BytesToUtf16(reinterpret_cast<const char*>(bytes), present);
    bool valid = !(units[0] >= 0xDC80 && units[0] <= 0xDCFF);
    if (!valid) units.resize(1);
    for (char16_t unit : units) AddKey(records, unit);
    return valid ? present : 1;
}

// --- Escape sequences ------------------------------------------------------------

// What the bytes after an ESC and its introducer are.
enum class Sequence { Complete, CutOff, Broken };

constexpr bool IsParameterByte(unsigned char byte) { return byte >= 0x30 && byte <= 0x3F; }
constexpr bool IsIntermediateByte(unsigned char byte) { return byte >= 0x20 && byte <= 0x2F; }
constexpr bool IsFinalByte(unsigned char byte) { return byte >= 0x40 && byte <= 0x7E; }
// "<", "=", ">", "?" open the terminal's replies and reports, never a key.
constexpr bool IsPrivateByte(unsigned char byte) { return byte >= 0x3C && byte <= 0x3F; }

// A CSI or SS3 sequence at the front of the bytes (ESC and its introducer
// included): complete (its key added and its length in `used`), cut off by
// the end of the bytes, or broken by a byte that neither continues nor ends
// it. A complete sequence is one key without a character (an arrow, a
// function key, with or without modifiers), unless it holds a private or an
// intermediate byte: such are the terminal's replies and reports, never a
// key the user typed, and they are taken and give nothing.
Sequence DecodeSequence(const unsigned char* bytes, size_t length, std::vector<INPUT_RECORD>& records, size_t& used) {
    bool ss3 = bytes[1] == SS3_INTRODUCER;
    size_t at = 2;
    // The Linux console's F1 to F5: ESC [ [ and a letter.
    if (!ss3 && at < length && bytes[at] == '[') {
        if (at + 1 >= length) return Sequence::CutOff;
        if (!IsFinalByte(bytes[at + 1])) return Sequence::Broken;
        AddKey(records, NO_CHARACTER);
        used = at + 2;
        return Sequence::Complete;
    }
    bool foreign = false;
    for (; at < length && IsParameterByte(bytes[at]); ++at) foreign = foreign || IsPrivateByte(bytes[at]);
    for (; at < length && IsIntermediateByte(bytes[at]); ++at) foreign = true;
    if (at == length) return Sequence::CutOff;
    if (!IsFinalByte(bytes[at])) return Sequence::Broken;
    if (!foreign) AddKey(records, NO_CHARACTER);
    used = at + 1;
    return Sequence::Complete;
}

// What starts with ESC: a sequence or the Escape key. The rule: an ESC is the
// Escape key unless it begins a complete CSI or SS3 sequence (ESC "[" or ESC
// "O", parameter and intermediate bytes, a final byte), and whatever follows
// an Escape is read as further keys. So Escape is never lost to the key
// pressed after it before the next poll: ESC then Enter is Escape and Enter,
// ESC "[" then Enter is Escape, "[" and Enter. Alt with a key, which a
// terminal sends as ESC and the key, is read as Escape and the key; a wipe
// takes it as Escape. Arrows and function keys stay one key each.
size_t DecodeEscape(const unsigned char* bytes, size_t length, bool settled, std::vector<INPUT_RECORD>& records) {
    if (length == 1 && !settled) return 0;
    if (length > 1 && (bytes[1] == CSI_INTRODUCER || bytes[1] == SS3_INTRODUCER)) {
        size_t used = 0;
        Sequence sequence = DecodeSequence(bytes, length, records, used);
        if (sequence == Sequence::Complete) return used;
        if (sequence == Sequence::CutOff && !settled) return 0;
    }
    AddAsciiKey(records, ESC);
    return 1;
}

}  // namespace

size_t DecodeTerminalKeys(const char* bytes, size_t length, bool settled, std::vector<INPUT_RECORD>& records) {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes);
    size_t at = 0;
    while (at < length) {
        size_t used = in[at] == ESC ? DecodeEscape(in + at, length - at, settled, records)
                                    : DecodeCharacter(in + at, length - at, settled, records);
        if (used == 0) break;
        at += used;
    }
    return at;
}

}  // namespace posix
