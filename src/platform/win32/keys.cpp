// The keyboard poll of the fill phase. The console's input buffer is the only
// memory: each call takes what stands first and keeps nothing for the next.
#include "platform/win32/keys.h"

#include "platform/win32/console_handles.h"

namespace {

// What the Escape key types.
constexpr char16_t ESCAPE_CHARACTER = 27;
// What Ctrl+C types where it is a key and not a control event: the console
// with processed input off, a terminal with its signal keys off.
constexpr char16_t CTRL_C_CHARACTER = 3;

// Keys that carry no character and mean nothing pressed alone: Ctrl, both
// Shifts, Alt, Caps Lock, Num Lock, Scroll Lock.
constexpr BYTE MODIFIER_SCAN_CODES[] = {0x1D, 0x2A, 0x36, 0x38, 0x3A, 0x45, 0x46};

// The three rows of letter keys, Q to P, A to L and Z to M on a US keyboard.
// Alt with one of them is the key, not whatever character the layout gives
// it, so the poll never mistakes an Alt shortcut for typing: Ctrl+Alt+C is
// no Ctrl+C.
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

Key KeyOfCharacter(char16_t character) {
    if (character == ESCAPE_CHARACTER) return Key::Escape;
    if (character == CTRL_C_CHARACTER) return Key::Stop;
    return Key::Other;
}

bool RemoveFirstRecord(HANDLE console) {
    INPUT_RECORD record;
    DWORD removed = 0;
    return ReadConsoleInputW(console, &record, 1, &removed) && removed == 1;
}

}  // namespace

Key KeyOfRecord(const INPUT_RECORD& record) {
    if (record.EventType != KEY_EVENT) return Key::None;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    if (!key.bKeyDown) return Key::None;
    char16_t character = key.uChar.UnicodeChar;
    BYTE scanCode = static_cast<BYTE>(key.wVirtualScanCode & 0xFF);
    bool alt = (key.dwControlKeyState & ALT_KEYS) != 0;
    if (character != 0) return alt && IsAltLetter(scanCode) ? Key::Other : KeyOfCharacter(character);
    // Some consoles (Wine's terminal console among them) report the Escape
    // key with no character; its virtual-key code still says it.
    if (key.wVirtualKeyCode == VK_ESCAPE) return Key::Escape;
    if (IsModifier(scanCode)) return Key::None;
    return Key::Other;
}

Key PollKey() {
    HANDLE console = consoleHandles.consoleInput;
    for (;;) {
        INPUT_RECORD record;
        DWORD waiting = 0;
        if (!PeekConsoleInputW(console, &record, 1, &waiting) || waiting == 0) return Key::None;
        Key key = KeyOfRecord(record);
        bool removed = RemoveFirstRecord(console);
        if (key != Key::None) return key;
        // A record that cannot be removed would be peeked again forever; the
        // poll must return, so it gives up until the next call.
        if (!removed) return Key::None;
    }
}
