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
constexpr char16_t ESCAPE_CHARACTER = 27;

// PC scan codes of the keys the decoder names.
constexpr WORD ESCAPE_SCAN_CODE = 0x01;
constexpr WORD BACKSPACE_SCAN_CODE = 0x0E;
constexpr WORD TAB_SCAN_CODE = 0x0F;
constexpr WORD ENTER_SCAN_CODE = 0x1C;
constexpr WORD F1_SCAN_CODE = 0x3B;
constexpr WORD F2_SCAN_CODE = 0x3C;
constexpr WORD F3_SCAN_CODE = 0x3D;
constexpr WORD F4_SCAN_CODE = 0x3E;
constexpr WORD F5_SCAN_CODE = 0x3F;
constexpr WORD F6_SCAN_CODE = 0x40;
constexpr WORD F7_SCAN_CODE = 0x41;
constexpr WORD F8_SCAN_CODE = 0x42;
constexpr WORD F9_SCAN_CODE = 0x43;
constexpr WORD F10_SCAN_CODE = 0x44;
constexpr WORD F11_SCAN_CODE = 0x57;
constexpr WORD F12_SCAN_CODE = 0x58;
constexpr WORD HOME_SCAN_CODE = 0x47;
constexpr WORD UP_SCAN_CODE = 0x48;
constexpr WORD PAGE_UP_SCAN_CODE = 0x49;
constexpr WORD LEFT_SCAN_CODE = 0x4B;
constexpr WORD RIGHT_SCAN_CODE = 0x4D;
constexpr WORD END_SCAN_CODE = 0x4F;
constexpr WORD DOWN_SCAN_CODE = 0x50;
constexpr WORD PAGE_DOWN_SCAN_CODE = 0x51;
constexpr WORD INSERT_SCAN_CODE = 0x52;
constexpr WORD DELETE_SCAN_CODE = 0x53;
static_assert(F10_SCAN_CODE - F1_SCAN_CODE == 9, "F1 to F10 are consecutive scan codes");

// --- Characters: the key that types them on a US keyboard ---------------------

struct KeyRow {
    unsigned char firstScanCode;
    const char* plain;
    const char* shifted;
};
constexpr KeyRow US_KEY_ROWS[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\", "|"},
    {0x2C, "zxcvbnm,./", "ZXCVBNM<>?"},
    {0x39, " ", ""},
};

struct UsKey {
    unsigned char scanCode;  // 0: no key types it
    bool shifted;
};
struct UsKeyboard {
    UsKey keys[128];
};

constexpr UsKeyboard BuildUsKeyboard() {
    UsKeyboard keyboard{};
    for (const KeyRow& row : US_KEY_ROWS) {
        for (int i = 0; row.plain[i] != '\0'; ++i)
            keyboard.keys[static_cast<unsigned char>(row.plain[i])] = {static_cast<unsigned char>(row.firstScanCode + i), false};
        for (int i = 0; row.shifted[i] != '\0'; ++i)
            keyboard.keys[static_cast<unsigned char>(row.shifted[i])] = {static_cast<unsigned char>(row.firstScanCode + i), true};
    }
    return keyboard;
}
constexpr UsKeyboard US_KEYBOARD = BuildUsKeyboard();

constexpr bool EveryPrintableCharacterHasAKey() {
    for (int c = 0x20; c < DEL; ++c)
        if (US_KEYBOARD.keys[c].scanCode == 0) return false;
    return true;
}
static_assert(EveryPrintableCharacterHasAKey(), "every printable ASCII character is typed by some key");
constexpr unsigned char UsScanCode(char character) { return US_KEYBOARD.keys[static_cast<unsigned char>(character)].scanCode; }
static_assert(UsScanCode('q') == 0x10 && UsScanCode('p') == 0x19 && UsScanCode('a') == 0x1E &&
                  UsScanCode('l') == 0x26 && UsScanCode('z') == 0x2C && UsScanCode('m') == 0x32,
              "the letter rows sit where a console reports them");
static_assert(UsScanCode('c') == 0x2E, "Ctrl+C carries the C key's scan code");

void AddKey(std::vector<INPUT_RECORD>& records, char16_t character, WORD scanCode, DWORD controlKeyState) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    key.bKeyDown = TRUE;
    key.wRepeatCount = 1;
    key.wVirtualScanCode = scanCode;
    key.uChar.UnicodeChar = character;
    key.dwControlKeyState = controlKeyState;
    records.push_back(record);
    key.bKeyDown = FALSE;
    records.push_back(record);
}

// An ASCII byte as the key a console reports for it. The terminal has
// already folded Ctrl into the control characters, so each of those is
// given back the key of its letter (Ctrl+C: 3 on the C key).
void AddAsciiKey(std::vector<INPUT_RECORD>& records, unsigned char byte) {
    switch (byte) {
    case '\r':
    case '\n':  // what Enter sends once the terminal maps CR to NL
        return AddKey(records, u'\r', ENTER_SCAN_CODE, 0);
    case '\t':
        return AddKey(records, u'\t', TAB_SCAN_CODE, 0);
    case '\b':
    case DEL:  // Backspace sends either; a console reports the character 8
        return AddKey(records, u'\b', BACKSPACE_SCAN_CODE, 0);
    case ESC:
        return AddKey(records, ESCAPE_CHARACTER, ESCAPE_SCAN_CODE, 0);
    default:
        break;
    }
    if (byte < 0x20) {
        // 1 to 26 are Ctrl with a letter; 0 and 28 to 31 Ctrl with @ \ ] ^ _.
        unsigned char base = static_cast<unsigned char>(byte | 0x40);
        if (base >= 'A' && base <= 'Z') base = static_cast<unsigned char>(base | 0x20);
        return AddKey(records, byte, US_KEYBOARD.keys[base].scanCode, LEFT_CTRL_PRESSED);
    }
    const UsKey& key = US_KEYBOARD.keys[byte];
    AddKey(records, byte, key.scanCode, key.shifted ? SHIFT_PRESSED : 0);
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
// arrive. Characters beyond ASCII have no key on a US keyboard and carry the
// scan code 0; one beyond U+FFFF comes as two records of one unit each, as a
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
    for (char16_t unit : units) AddKey(records, unit, 0, 0);
    return valid ? present : 1;
}

// --- Escape sequences ------------------------------------------------------------

// The modifier parameter of a sequence: 1 plus the bits of Shift, Alt, Ctrl
// and Meta.
DWORD ModifierState(int parameter) {
    if (parameter < 2) return 0;
    int bits = parameter - 1;
    DWORD state = 0;
    if (bits & 1) state |= SHIFT_PRESSED;
    if (bits & (2 | 8)) state |= LEFT_ALT_PRESSED;
    if (bits & 4) state |= LEFT_CTRL_PRESSED;
    return state;
}

// Keys named by the final byte of a CSI or SS3 sequence.
struct FinalKey {
    unsigned char final;
    WORD scanCode;
    char16_t character;
    DWORD controlKeyState;
};
constexpr FinalKey FINAL_KEYS[] = {
    {'A', UP_SCAN_CODE, 0, 0},        {'B', DOWN_SCAN_CODE, 0, 0},   {'C', RIGHT_SCAN_CODE, 0, 0},
    {'D', LEFT_SCAN_CODE, 0, 0},      {'H', HOME_SCAN_CODE, 0, 0},   {'F', END_SCAN_CODE, 0, 0},
    {'P', F1_SCAN_CODE, 0, 0},        {'Q', F2_SCAN_CODE, 0, 0},     {'R', F3_SCAN_CODE, 0, 0},
    {'S', F4_SCAN_CODE, 0, 0},        {'M', ENTER_SCAN_CODE, u'\r', 0},  // keypad Enter
    {'Z', TAB_SCAN_CODE, u'\t', SHIFT_PRESSED},                          // Shift+Tab
};

// Keys named by the number of a CSI sequence ending in "~".
struct NumberedKey {
    int number;
    WORD scanCode;
};
constexpr NumberedKey NUMBERED_KEYS[] = {
    {1, HOME_SCAN_CODE},  {2, INSERT_SCAN_CODE}, {3, DELETE_SCAN_CODE}, {4, END_SCAN_CODE},
    {5, PAGE_UP_SCAN_CODE}, {6, PAGE_DOWN_SCAN_CODE}, {7, HOME_SCAN_CODE}, {8, END_SCAN_CODE},
    {11, F1_SCAN_CODE},   {12, F2_SCAN_CODE},     {13, F3_SCAN_CODE},     {14, F4_SCAN_CODE},
    {15, F5_SCAN_CODE},   {17, F6_SCAN_CODE},     {18, F7_SCAN_CODE},     {19, F8_SCAN_CODE},
    {20, F9_SCAN_CODE},   {21, F10_SCAN_CODE},    {23, F11_SCAN_CODE},    {24, F12_SCAN_CODE},
};

constexpr int MAX_PARAMETERS = 4;
constexpr int MAX_PARAMETER_VALUE = 9999;

void AddSequenceKey(std::vector<INPUT_RECORD>& records, bool ss3, unsigned char final, const int* parameters,
                    int count) {
    if (final == '~') {
        if (ss3 || count == 0) return;
        for (const NumberedKey& key : NUMBERED_KEYS)
            if (key.number == parameters[0])
                AddKey(records, 0, key.scanCode, ModifierState(count >= 2 ? parameters[1] : 1));
        return;
    }
    // "CSI 1;5A" is the modern form of a modified key; "CSI 5A" and "SS3 5A"
    // the older one.
    int modifier = count >= 2 ? parameters[1] : count == 1 ? parameters[0] : 1;
    for (const FinalKey& key : FINAL_KEYS)
        if (key.final == final) AddKey(records, key.character, key.scanCode, key.controlKeyState | ModifierState(modifier));
}

// What the bytes after an ESC and its introducer are.
enum class Sequence { Complete, CutOff, Broken };

// A CSI or SS3 sequence at the front of the bytes (ESC and its introducer
// included): complete (its keys added and its length in `used`), cut off by
// the end of the bytes, or broken by a byte that neither continues nor ends
// it. A complete sequence of no key the program knows (a private or
// intermediate byte, an unknown final) is taken and gives nothing: such are
// the terminal's replies and reports, never a key the user typed.
Sequence DecodeSequence(const unsigned char* bytes, size_t length, std::vector<INPUT_RECORD>& records, size_t& used) {
    bool ss3 = bytes[1] == SS3_INTRODUCER;
    size_t at = 2;
    // The Linux console's F1 to F5: ESC [ [ A to E.
    if (!ss3 && at < length && bytes[at] == '[') {
        if (at + 1 >= length) return Sequence::CutOff;
        unsigned char final = bytes[at + 1];
        if (final < 0x40 || final > 0x7E) return Sequence::Broken;
        if (final >= 'A' && final <= 'E') AddKey(records, 0, static_cast<WORD>(F1_SCAN_CODE + (final - 'A')), 0);
        used = at + 2;
        return Sequence::Complete;
    }
    int parameters[MAX_PARAMETERS] = {};
    int index = 0;
    bool anyParameter = false;
    bool foreign = false;
    for (; at < length && bytes[at] >= 0x30 && bytes[at] <= 0x3F; ++at) {
        unsigned char byte = bytes[at];
        anyParameter = true;
        if (byte >= '0' && byte <= '9') {
            if (index < MAX_PARAMETERS && parameters[index] <= MAX_PARAMETER_VALUE)
                parameters[index] = parameters[index] * 10 + (byte - '0');
        } else if (byte == ';' || byte == ':') {
            ++index;
        } else {
            foreign = true;  // "<", "=", ">", "?": replies and reports, not keys
        }
    }
    for (; at < length && bytes[at] >= 0x20 && bytes[at] <= 0x2F; ++at) foreign = true;
    if (at == length) return Sequence::CutOff;
    unsigned char final = bytes[at];
    if (final < 0x40 || final > 0x7E) return Sequence::Broken;
    int count = anyParameter ? (index < MAX_PARAMETERS ? index + 1 : MAX_PARAMETERS) : 0;
    if (!foreign) AddSequenceKey(records, ss3, final, parameters, count);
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
