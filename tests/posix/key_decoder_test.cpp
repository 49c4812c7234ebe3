// Terminal bytes to key records, without a terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "key_decoder.h"

namespace {

struct ExpectedKey {
    char16_t character;
    WORD scanCode;
    DWORD state;
};

struct DecodeCase {
    const char* name;
    std::string bytes;
    bool settled;
    size_t consumed;
    std::vector<ExpectedKey> keys;
};

constexpr DWORD SHIFT = SHIFT_PRESSED;
constexpr DWORD ALT = LEFT_ALT_PRESSED;
constexpr DWORD CTRL = LEFT_CTRL_PRESSED;
const ExpectedKey ESCAPE_KEY = {27, 0x01, 0};
const ExpectedKey UP_KEY = {0, 0x48, 0};

void ExpectKeys(const std::vector<INPUT_RECORD>& records, const std::vector<ExpectedKey>& keys) {
    ASSERT_EQ(records.size(), 2 * keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE("key " + std::to_string(i));
        for (size_t half = 0; half < 2; ++half) {
            const INPUT_RECORD& record = records[2 * i + half];
            const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
            EXPECT_EQ(record.EventType, KEY_EVENT);
            EXPECT_EQ(key.bKeyDown, half == 0 ? TRUE : FALSE);
            EXPECT_EQ(key.wRepeatCount, 1);
            EXPECT_EQ(key.uChar.UnicodeChar, keys[i].character);
            EXPECT_EQ(key.wVirtualScanCode, keys[i].scanCode);
            EXPECT_EQ(key.dwControlKeyState, keys[i].state);
        }
    }
}

TEST(KeyDecoderTest, BytesBecomeTheKeysAConsoleWouldReport) {
    const DecodeCase cases[] = {
        // Characters with their US keys.
        {"letters, digits and punctuation", "aZ1!~/ ", false, 7,
         {{u'a', 0x1E, 0}, {u'Z', 0x2C, SHIFT}, {u'1', 0x02, 0}, {u'!', 0x02, SHIFT}, {u'~', 0x29, SHIFT},
          {u'/', 0x35, 0}, {u' ', 0x39, 0}}},
        {"Enter as CR and as NL, Tab, both Backspaces", "\r\n\t\x7f\b", false, 5,
         {{13, 0x1C, 0}, {13, 0x1C, 0}, {9, 0x0F, 0}, {8, 0x0E, 0}, {8, 0x0E, 0}}},
        {"control characters carry their letter's key", std::string("\x03\x01\x1a\x1c\x00", 5), false, 5,
         {{3, 0x2E, CTRL}, {1, 0x1E, CTRL}, {26, 0x2C, CTRL}, {28, 0x2B, CTRL}, {0, 0x03, CTRL}}},
        {"UTF-8 beyond ASCII has no key", "\xc3\xa9\xe2\x82\xac", false, 5, {{0xE9, 0, 0}, {0x20AC, 0, 0}}},
        {"beyond U+FFFF comes as two units", "\xf0\x9f\x98\x80", false, 4, {{0xD83D, 0, 0}, {0xDE00, 0, 0}}},
        {"a byte that starts nothing stands for itself", "\xff" "a", false, 2, {{0xDCFF, 0, 0}, {u'a', 0x1E, 0}}},
        {"a cut-off character waits", "a\xe2\x82", false, 1, {{u'a', 0x1E, 0}}},
        {"a cut-off character, settled, is its bytes", "\xe2\x82", true, 2, {{0xDCE2, 0, 0}, {0xDC82, 0, 0}}},
        // ESC alone, and ESC with the key pressed after it (or with Alt).
        {"a lone ESC at the end waits", "a\x1b", false, 1, {{u'a', 0x1E, 0}}},
        {"a lone ESC, settled, is Escape", "\x1b", true, 1, {ESCAPE_KEY}},
        {"ESC then a letter is Escape, then the letter", "\x1bx\x1bX", false, 4,
         {ESCAPE_KEY, {u'x', 0x2D, 0}, ESCAPE_KEY, {u'X', 0x2D, SHIFT}}},
        {"ESC then Enter is Escape, then Enter", "\x1b\r", false, 2, {ESCAPE_KEY, {13, 0x1C, 0}}},
        {"ESC then a UTF-8 character", "\x1b\xc3\xa9", false, 3, {ESCAPE_KEY, {0xE9, 0, 0}}},
        {"Escape does not wait for a cut-off character behind it", "\x1b\xe2\x82", false, 1, {ESCAPE_KEY}},
        {"two ESCs are two Escapes, the second still open", "\x1b\x1b", false, 1, {ESCAPE_KEY}},
        {"Escape pressed before an arrow", "\x1b\x1b[A", false, 4, {ESCAPE_KEY, UP_KEY}},
        // CSI and SS3 sequences.
        {"arrows, Home and End", "\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[F", false, 18,
         {UP_KEY, {0, 0x50, 0}, {0, 0x4D, 0}, {0, 0x4B, 0}, {0, 0x47, 0}, {0, 0x4F, 0}}},
        {"the SS3 forms", "\x1bOA\x1bOH\x1bOP\x1bOS", false, 12,
         {UP_KEY, {0, 0x47, 0}, {0, 0x3B, 0}, {0, 0x3E, 0}}},
        {"the numbered keys", "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~", false, 24,
         {{0, 0x47, 0}, {0, 0x52, 0}, {0, 0x53, 0}, {0, 0x4F, 0}, {0, 0x49, 0}, {0, 0x51, 0}}},
        {"F1 to F12 as numbered keys",
         "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~", false, 60,
         {{0, 0x3B, 0}, {0, 0x3C, 0}, {0, 0x3D, 0}, {0, 0x3E, 0}, {0, 0x3F, 0}, {0, 0x40, 0}, {0, 0x41, 0},
          {0, 0x42, 0}, {0, 0x43, 0}, {0, 0x44, 0}, {0, 0x57, 0}, {0, 0x58, 0}}},
        {"the Linux console's F1 and F5", "\x1b[[A\x1b[[E", false, 8, {{0, 0x3B, 0}, {0, 0x3F, 0}}},
        {"modifier parameters", "\x1b[1;5A\x1b[1;2P\x1b[5;3~\x1bO2Q\x1b[5D", false, 26,
         {{0, 0x48, CTRL}, {0, 0x3B, SHIFT}, {0, 0x49, ALT}, {0, 0x3C, SHIFT}, {0, 0x4B, CTRL}}},
        {"Shift+Tab", "\x1b[Z", false, 3, {{9, 0x0F, SHIFT}}},
        {"sequences of no key are taken and give nothing", "\x1b[200~\x1b[?1;2c\x1b[99~\x1b[1 q\x1bOz" "a", false,
         27, {{u'a', 0x1E, 0}}},
        // An ESC that begins no complete sequence is Escape, and the rest are keys.
        {"ESC [ then a byte that ends no sequence", "\x1b[\r", false, 3, {ESCAPE_KEY, {u'[', 0x1A, 0}, {13, 0x1C, 0}}},
        {"a sequence broken by a control character", "\x1b[1;\x03", false, 5,
         {ESCAPE_KEY, {u'[', 0x1A, 0}, {u'1', 0x02, 0}, {u';', 0x27, 0}, {3, 0x2E, CTRL}}},
        {"ESC O then a byte that ends no sequence", "\x1bO\x7f", false, 3,
         {ESCAPE_KEY, {u'O', 0x18, SHIFT}, {8, 0x0E, 0}}},
        {"the Linux console's form broken", "\x1b[[\r", false, 4,
         {ESCAPE_KEY, {u'[', 0x1A, 0}, {u'[', 0x1A, 0}, {13, 0x1C, 0}}},
        {"a cut-off sequence waits", "a\x1b[1;5", false, 1, {{u'a', 0x1E, 0}}},
        {"a cut-off sequence, settled, is Escape and its bytes", "\x1b[1;5", true, 5,
         {ESCAPE_KEY, {u'[', 0x1A, 0}, {u'1', 0x02, 0}, {u';', 0x27, 0}, {u'5', 0x06, 0}}},
        {"ESC [ then nothing waits", "\x1b[", false, 0, {}},
        {"ESC [ then nothing, settled, is Escape, then [", "\x1b[", true, 2, {ESCAPE_KEY, {u'[', 0x1A, 0}}},
        {"ESC O then nothing, settled, is Escape, then O", "\x1bO", true, 2, {ESCAPE_KEY, {u'O', 0x18, SHIFT}}},
        {"keys between sequences keep their order", "a\x1b[Ab\x1b", false, 5,
         {{u'a', 0x1E, 0}, UP_KEY, {u'b', 0x30, 0}}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<INPUT_RECORD> records;
        EXPECT_EQ(posix::DecodeTerminalKeys(c.bytes.data(), c.bytes.size(), c.settled, records), c.consumed);
        ExpectKeys(records, c.keys);
    }
}

// Whatever the bytes, the decoder takes them all once nothing more is coming,
// and never more than it was given.
TEST(KeyDecoderTest, SettledBytesAreAllTaken) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>((i * 97 + 27) & 0xFF);
    bytes += "\x1b[";
    for (size_t start = 0; start < bytes.size(); start += 7) {
        std::vector<INPUT_RECORD> records;
        size_t length = bytes.size() - start;
        EXPECT_EQ(posix::DecodeTerminalKeys(bytes.data() + start, length, true, records), length);
        EXPECT_LE(posix::DecodeTerminalKeys(bytes.data() + start, length, false, records), length);
    }
}

}  // namespace
