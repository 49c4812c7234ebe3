// The keyboard poll of the fill phase. The console's input buffer is the only
// memory: each call takes what stands first and keeps nothing for the next.
#include "console/keyboard.h"

#include "console/process.h"

namespace {

// Keys that carry no character and mean nothing pressed alone: Ctrl, both
// Shifts, Alt, Caps Lock, Num Lock, Scroll Lock.
constexpr BYTE MODIFIER_SCAN_CODES[] = {0x1D, 0x2A, 0x36, 0x38, 0x3A, 0x45, 0x46};

// The three rows of letter keys, Q to P, A to L and Z to M on a US keyboard.
// Alt with one of them is reported as the key, not as whatever character the
// layout gives it, so the driver never mistakes an Alt shortcut for typing.
struct ScanCodeRange {
    BYTE first;
    BYTE last;
};
constexpr ScanCodeRange ALT_LETTER_SCAN_CODES[] = {{0x10, 0x19}, {0x1E, 0x26}, {0x2C, 0x32}};

constexpr int LetterKeyCount() {
    int count = 0;
    for (const ScanCodeRange& row : ALT_LETTER_SCAN_CODES) count += row.last - row.first + 1;
    return count;
}
static_assert(LetterKeyCount() == 26, "the three letter rows hold the 26 letters");

// The first unit of a key text that names a key by its scan code.
constexpr char16_t EXTENDED_KEY_LEAD = 0;
// Some consoles (Wine's terminal console among them) report the Escape key
// with no character; its virtual-key code still says it.
constexpr DWORD ALT_KEYS = RIGHT_ALT_PRESSED | LEFT_ALT_PRESSED;

bool IsModifier(BYTE scanCode) {
    for (BYTE modifier : MODIFIER_SCAN_CODES)
        if (scanCode == modifier) return true;
    return false;
}

bool IsAltLetter(BYTE scanCode) {
    for (const ScanCodeRange& row : ALT_LETTER_SCAN_CODES)
        if (scanCode >= row.first && scanCode <= row.last) return true;
    return false;
}

// One or two units stay within the string's own storage, so building a key
// text allocates nothing and cannot fail.
Utf16Text ExtendedKeyText(BYTE scanCode) { return Utf16Text{EXTENDED_KEY_LEAD, static_cast<char16_t>(scanCode)}; }

// The text a record reports, or false for a record that is passed over.
bool KeyText(const INPUT_RECORD& record, Utf16Text& text) {
    if (record.EventType != KEY_EVENT) return false;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    if (!key.bKeyDown) return false;
    char16_t character = key.uChar.UnicodeChar;
    BYTE scanCode = static_cast<BYTE>(key.wVirtualScanCode & 0xFF);
    bool alt = (key.dwControlKeyState & ALT_KEYS) != 0;
    if (character != 0) {
        text = alt && IsAltLetter(scanCode) ? ExtendedKeyText(scanCode) : Utf16Text(1, character);
        return true;
    }
    if (key.wVirtualKeyCode == VK_ESCAPE) {
        text = Utf16Text(1, ESCAPE_CHARACTER);
        return true;
    }
    if (IsModifier(scanCode)) return false;
    text = ExtendedKeyText(scanCode);
    return true;
}

bool RemoveFirstRecord(HANDLE console) {
    INPUT_RECORD record;
    DWORD removed = 0;
    return ReadConsoleInputW(console, &record, 1, &removed) && removed == 1;
}

}  // namespace

Utf16Text PollKey() {
    HANDLE console = consoleHandles.consoleInput;
    for (;;) {
        INPUT_RECORD record;
        DWORD waiting = 0;
        if (!PeekConsoleInputW(console, &record, 1, &waiting) || waiting == 0) return Utf16Text();
        Utf16Text text;
        bool reported = KeyText(record, text);
        bool removed = RemoveFirstRecord(console);
        if (reported) return text;
        // A record that cannot be removed would be peeked again forever; the
        // poll must return, so it gives up until the next call.
        if (!removed) return Utf16Text();
    }
}
