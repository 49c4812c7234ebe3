// The keyboard poll on the fake console's input buffer, and the key each
// input record is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake.h"
#include "platform/console.h"
#include "platform/win32/console_handles.h"
#include "platform/win32/keys.h"

namespace {

// Starts from a zeroed record, so a field not given is 0. With virtualKey left at 0, a row shows
// what the poll decides from character, scan code and state alone.
INPUT_RECORD Record(BOOL down, char16_t character, WORD scanCode, DWORD state = 0, WORD repeat = 1,
                 WORD virtualKey = 0) {
    INPUT_RECORD record{};
    record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down;
    record.Event.KeyEvent.wRepeatCount = repeat;
    record.Event.KeyEvent.wVirtualScanCode = scanCode;
    record.Event.KeyEvent.uChar.UnicodeChar = character;
    record.Event.KeyEvent.dwControlKeyState = state;
    return record;
}

// Gives no virtual-key code, so Press(27, 0x01) can be known as Escape only by its character and
// scan code.
INPUT_RECORD Press(char16_t character, WORD scanCode, DWORD state = 0) { return Record(TRUE, character, scanCode, state); }
INPUT_RECORD Release(char16_t character, WORD scanCode) { return Record(FALSE, character, scanCode); }

// An event that is no key. In the Win32 layout the payload is a union that starts with bKeyDown
// for a key, so the non-zero start would look like a press to a poll that did not check EventType.
INPUT_RECORD Event(WORD type) {
    INPUT_RECORD record{};
    record.EventType = type;
    record.Event.otherEvent[0] = 1;
    return record;
}

const Key NONE = Key::None;
const Key ESCAPE = Key::Escape;
const Key STOP = Key::Stop;
const Key OTHER = Key::Other;

// The number of entries in polls is the number of calls made, and left shows what those calls
// removed. In the row with keys typed before Escape, seven records go in: the first poll takes
// one, the second and third take a release and a press each, which makes five, so two are left.
struct PollCase {
    const char* name;
    std::vector<INPUT_RECORD> input;
    std::vector<Key> polls;  // what successive calls return
    size_t left;                        // records still in the buffer after them
};

class KeyboardTest : public testing::Test {
protected:
    // The order matters: SetUpConsole takes its handles from the fake as it stands, so it has to
    // follow the reset.
    void SetUp() override {
        fake::Reset();
        SetUpConsole();
    }
};

TEST_F(KeyboardTest, EachPollReportsTheFirstKeyPressAndRemovesWhatStoodBeforeIt) {
    // A poll that returns None still removes what it passed over, as the Escape row shows with 0
    // left. Scan code 0xE01D has the low byte 0x1D, one of the lone modifiers, and is skipped like
    // it. Alt matters by key: character 27 with Alt is OTHER on 0x1E but ESCAPE on 0x01, and
    // character 3 on 0x2E is STOP with Ctrl alone but OTHER once Alt is added.
    const PollCase cases[] = {
        {"nothing waiting", {}, {NONE}, 0},
        {"Escape, then its release is passed over",
         {Press(27, 0x01), Release(27, 0x01)}, {ESCAPE, NONE}, 0},
        {"releases and lone modifiers are passed over",
         {Release(u'a', 0x1E), Press(0, 0x2A), Press(0, 0x36), Press(0, 0x1D), Press(0, 0x38), Press(0, 0x3A),
          Press(0, 0x45), Press(0, 0x46), Press(u'q', 0x10), Release(u'q', 0x10)},
         {OTHER}, 1},
        {"F1 and Up name their scan codes",
         {Press(0, 0x3B), Press(0, 0x48)}, {OTHER, OTHER, NONE}, 0},
        {"only the low 8 bits of the scan code count", {Press(0, 0xE01D), Press(0, 0x3B)}, {OTHER, NONE}, 0},
        {"Alt with X is a key", {Press(u'x', 0x2D, LEFT_ALT_PRESSED)}, {OTHER}, 0},
        {"AltGr with a letter key is a key",
         {Press(u'@', 0x10, RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED)}, {OTHER}, 0},
        {"Ctrl+Alt+C is a shortcut, no stop", {Press(3, 0x2E, LEFT_CTRL_PRESSED | LEFT_ALT_PRESSED)}, {OTHER}, 0},
        {"Alt with the character 27 on a letter key is no Escape", {Press(27, 0x1E, LEFT_ALT_PRESSED)}, {OTHER}, 0},
        {"Alt with a key outside the letter rows keeps its character",
         {Press(u'1', 0x02, LEFT_ALT_PRESSED), Press(27, 0x01, LEFT_ALT_PRESSED | SHIFT_PRESSED)},
         {OTHER, ESCAPE}, 0},
        {"Ctrl+C, the character 3, is a stop", {Press(3, 0x2E, LEFT_CTRL_PRESSED)}, {STOP}, 0},
        {"the character 3 on any key outside the letter rows is a stop", {Press(3, 0x02)}, {STOP}, 0},
        {"a character without a key of its own", {Press(u'\u00e9', 0)}, {OTHER}, 0},
        {"a held key is one text and its record is gone",
         {Record(TRUE, u'a', 0x1E, 0, 5), Release(u'a', 0x1E)}, {OTHER, NONE}, 0},
        {"mouse, window, menu and focus events go in the same call",
         {Event(MOUSE_EVENT), Event(WINDOW_BUFFER_SIZE_EVENT), Event(MENU_EVENT), Event(FOCUS_EVENT),
          Press(27, 0x01), Release(27, 0x01)},
         {ESCAPE}, 1},
        {"keys typed before Escape come one per call",
         {Press(u'a', 0x1E), Release(u'a', 0x1E), Press(u'b', 0x30), Release(u'b', 0x30), Press(27, 0x01),
          Release(27, 0x01), Press(u'c', 0x2E)},
         {OTHER, OTHER, ESCAPE}, 2},
        // Without its virtual-key code a characterless key on the Escape
        // key's scan code is like any other key.
        {"no character on scan code 1", {Press(0, 0x01)}, {OTHER}, 0},
        // Wine's terminal console: the Escape key with character 0.
        {"the Escape key by its virtual-key code",
         {Record(TRUE, 0, 0x01, 0, 1, VK_ESCAPE), Record(FALSE, 0, 0x01, 0, 1, VK_ESCAPE)}, {ESCAPE, NONE}, 0},
        {"its virtual-key code counts whatever the scan code",
         {Record(TRUE, 0, 0, LEFT_ALT_PRESSED, 1, VK_ESCAPE)}, {ESCAPE}, 0},
    };
    for (const PollCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts with an empty buffer, or records left by the row before, such as its
        // last release, would be polled here and counted in left.
        fake::Reset();
        SetUpConsole();
        for (const INPUT_RECORD& record : c.input) fake::PushInput(record);
        for (Key expected : c.polls) EXPECT_EQ(PollKey(), expected);
        EXPECT_EQ(fake::PendingInput(), c.left);
    }
}

// ReadConsoleInputW waits when the buffer is empty, so a read here would halt the caller until a
// key came; the peek has to settle it alone.
TEST_F(KeyboardTest, AnEmptyBufferCostsOnePeekAndNoRead) {
    EXPECT_EQ(PollKey(), NONE);
    EXPECT_EQ(fake::CallCount("PeekConsoleInputW"), 1);
    EXPECT_EQ(fake::CallCount("ReadConsoleInputW"), 0);
}

TEST_F(KeyboardTest, WithoutAConsoleNothingIsEverReported) {
    // SetUp has already taken the handles of a console, so the fake is reset and the console set
    // up again after it is taken away.
    fake::Reset();
    fake::SetHasConsole(false);
    SetUpConsole();
    ASSERT_EQ(consoleHandles.consoleInput, INVALID_HANDLE_VALUE);
    fake::PushKey(27, 0x01);
    EXPECT_EQ(PollKey(), NONE);
    // PushKey adds a press and its release, hence 2: without a console the poll leaves both where
    // they are.
    EXPECT_EQ(fake::PendingInput(), 2u);
}

// 8 is a code that would end the process if it were ever recorded.
TEST_F(KeyboardTest, AFailedPeekIsNoKeyAndNothingElse) {
    fake::PushKey(27, 0x01);
    fake::FailCall("PeekConsoleInputW", 1, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(PollKey(), NONE);
    EXPECT_EQ(fake::PendingInput(), 2u);
    // The failure was for one call only. The Escape still comes out on the next poll, so a failed
    // peek loses no key.
    EXPECT_EQ(PollKey(), ESCAPE);
}

// FailFrom makes every read from the first on fail, so the release at the front can never be taken
// out. The poll has to give up rather than peek at it again and again, and the Escape behind it
// goes unreported. All 3 records stay: the release and the two from PushKey.
TEST_F(KeyboardTest, ARecordThatCannotBeRemovedDoesNotHoldThePollForEver) {
    fake::PushInput(Release(u'a', 0x1E));
    fake::PushKey(27, 0x01);
    fake::FailFrom("ReadConsoleInputW", 1, ERROR_INVALID_HANDLE);
    EXPECT_EQ(PollKey(), NONE);
    EXPECT_EQ(fake::PendingInput(), 3u);
}

}  // namespace
