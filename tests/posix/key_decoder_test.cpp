// Terminal bytes to key records, without a terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "key_decoder.h"

namespace {

// The character of each key the bytes give, in order; 0 for a key without
// one (an arrow, a function key).
struct DecodeCase {
    const char* name;
    // A row whose input holds a NUL must give the length as well, as the control-character row
    // does; built from the bare literal, the string would end before that byte.
    std::string bytes;
    // True says that no more bytes will come, so an unfinished tail has to become keys now; false
    // lets it wait.
    bool settled;
    // How many bytes the decoder takes from the front. A tail that waits is not counted: "a"
    // followed by a lone ESC, not settled, gives 1 of 2.
    size_t consumed;
    // One entry for each UTF-16 unit, so a character beyond U+FFFF fills two entries, high
    // surrogate first.
    std::vector<char16_t> keys;
};

constexpr char16_t ESCAPE = 27;
// A NUL byte is expected as 0 too, so this value alone does not tell a NUL from a key without a
// character.
constexpr char16_t NONE = 0;

// Each key must come as two neighbouring records, the press and then the release, both with the
// same character. The size is asserted first because the loop indexes by the expected keys; a
// failed assertion leaves only this helper, and the caller's loop goes on to its next row.
void ExpectKeys(const std::vector<INPUT_RECORD>& records, const std::vector<char16_t>& keys) {
    ASSERT_EQ(records.size(), 2 * keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE("key " + std::to_string(i));
        for (size_t half = 0; half < 2; ++half) {
            // Key 1, for example, has its press in record 2 and its release in record 3.
            const INPUT_RECORD& record = records[2 * i + half];
            const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
            EXPECT_EQ(record.EventType, KEY_EVENT);
            EXPECT_EQ(key.bKeyDown, half == 0 ? TRUE : FALSE);
            EXPECT_EQ(key.wRepeatCount, 1);
            EXPECT_EQ(key.uChar.UnicodeChar, keys[i]);
        }
    }
}

TEST(KeyDecoderTest, BytesBecomeTheKeysAConsoleWouldReport) {
    // A byte that belongs to no complete character is expected as 0xDC00 plus its value, so 0xE2
    // gives 0xDCE2. Where a hex escape is followed by a letter that is also a hex digit, the
    // literal is split in two, or the escape would swallow the letter.
    const DecodeCase cases[] = {
        // Characters.
        {"letters, digits and punctuation", "aZ1!~/ ", false, 7, {u'a', u'Z', u'1', u'!', u'~', u'/', u' '}},
        {"Enter as CR and as NL, Tab, both Backspaces", "\r\n\t\x7f\b", false, 5, {13, 13, 9, 8, 8}},
        {"control characters are themselves", std::string("\x03\x01\x1a\x1c\x00", 5), false, 5, {3, 1, 26, 28, 0}},
        {"UTF-8 beyond ASCII", "\xc3\xa9\xe2\x82\xac", false, 5, {0xE9, 0x20AC}},
        {"beyond U+FFFF comes as two units", "\xf0\x9f\x98\x80", false, 4, {0xD83D, 0xDE00}},
        {"a byte that starts nothing stands for itself", "\xff" "a", false, 2, {0xDCFF, u'a'}},
        {"a cut-off character waits", "a\xe2\x82", false, 1, {u'a'}},
        {"a cut-off character, settled, is its bytes", "\xe2\x82", true, 2, {0xDCE2, 0xDC82}},
        // ESC alone, and ESC with the key pressed after it (or with Alt).
        {"a lone ESC at the end waits", "a\x1b", false, 1, {u'a'}},
        {"a lone ESC, settled, is Escape", "\x1b", true, 1, {ESCAPE}},
        {"ESC then a letter is Escape, then the letter", "\x1bx\x1bX", false, 4, {ESCAPE, u'x', ESCAPE, u'X'}},
        {"ESC then Enter is Escape, then Enter", "\x1b\r", false, 2, {ESCAPE, 13}},
        {"ESC then a UTF-8 character", "\x1b\xc3\xa9", false, 3, {ESCAPE, 0xE9}},
        {"Escape does not wait for a cut-off character behind it", "\x1b\xe2\x82", false, 1, {ESCAPE}},
        {"two ESCs are two Escapes, the second still open", "\x1b\x1b", false, 1, {ESCAPE}},
        {"Escape pressed before an arrow", "\x1b\x1b[A", false, 4, {ESCAPE, NONE}},
        // CSI and SS3 sequences: one key each, never Escape.
        {"arrows, Home and End", "\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[F", false, 18,
         {NONE, NONE, NONE, NONE, NONE, NONE}},
        {"the SS3 forms", "\x1bOA\x1bOH\x1bOP\x1bOS", false, 12, {NONE, NONE, NONE, NONE}},
        {"numbered keys, F5 to F12 among them", "\x1b[2~\x1b[6~\x1b[15~\x1b[24~", false, 18, {NONE, NONE, NONE, NONE}},
        {"the Linux console's F1 and F5", "\x1b[[A\x1b[[E", false, 8, {NONE, NONE}},
        {"modifier parameters", "\x1b[1;5A\x1b[1;2P\x1b[5;3~\x1bO2Q\x1b[5D", false, 26, {NONE, NONE, NONE, NONE, NONE}},
        {"replies and reports are taken and give nothing", "\x1b[?1;2c\x1b[>0;276;0c\x1b[1 q" "a", false, 24,
         {u'a'}},
        // An ESC that begins no complete sequence is Escape, and the rest are keys.
        {"ESC [ then a byte that ends no sequence", "\x1b[\r", false, 3, {ESCAPE, u'[', 13}},
        {"a sequence broken by a control character", "\x1b[1;\x03", false, 5, {ESCAPE, u'[', u'1', u';', 3}},
        {"ESC O then a byte that ends no sequence", "\x1bO\x7f", false, 3, {ESCAPE, u'O', 8}},
        {"the Linux console's form broken", "\x1b[[\r", false, 4, {ESCAPE, u'[', u'[', 13}},
        {"a cut-off sequence waits", "a\x1b[1;5", false, 1, {u'a'}},
        {"a cut-off sequence, settled, is Escape and its bytes", "\x1b[1;5", true, 5, {ESCAPE, u'[', u'1', u';', u'5'}},
        {"ESC [ then nothing waits", "\x1b[", false, 0, {}},
        {"ESC [ then nothing, settled, is Escape, then [", "\x1b[", true, 2, {ESCAPE, u'['}},
        {"ESC O then nothing, settled, is Escape, then O", "\x1bO", true, 2, {ESCAPE, u'O'}},
        {"keys between sequences keep their order", "a\x1b[Ab\x1b", false, 5, {u'a', NONE, u'b'}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each row, since the size check counts every record in it.
        std::vector<INPUT_RECORD> records;
        EXPECT_EQ(posix::DecodeTerminalKeys(c.bytes.data(), c.bytes.size(), c.settled, records), c.consumed);
        ExpectKeys(records, c.keys);
    }
}

// Whatever the bytes, the decoder takes them all once nothing more is coming,
// and never more than it was given.
TEST(KeyDecoderTest, SettledBytesAreAllTaken) {
    std::string bytes;
    // 97 is odd, so the 256 steps give each byte value exactly once, in scattered order and
    // beginning with 27, ESC.
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>((i * 97 + 27) & 0xFF);
    // An unfinished sequence at the very end, which every starting point below still includes: the
    // last one, 252, leaves six of the 258 bytes.
    bytes += "\x1b[";
    for (size_t start = 0; start < bytes.size(); start += 7) {
        std::vector<INPUT_RECORD> records;
        size_t length = bytes.size() - start;
        EXPECT_EQ(posix::DecodeTerminalKeys(bytes.data() + start, length, true, records), length);
        // Not settled, the decoder may leave a tail waiting, so only the upper bound holds here.
        // The records of both calls go unread.
        EXPECT_LE(posix::DecodeTerminalKeys(bytes.data() + start, length, false, records), length);
    }
}

}  // namespace
