// The system's text calls as the program uses them, on every backend: the
// conversions, the upper-casing and the current directory where they mean the
// same on every system, and the Windows rules for lengths and buffers.
#include <gtest/gtest.h>

#include "platform/folder.h"
#include "platform/platform.h"
#include "text/text.h"
#ifdef NULLMARK_ON_FAKE
#include "fake.h"
#endif

namespace {

class TextSystemTest : public testing::Test {
protected:
    void SetUp() override {
#ifdef NULLMARK_ON_FAKE
        fake::Reset();
#endif
    }
};

TEST_F(TextSystemTest, AsciiRoundTrip) {
    const char* texts[] = {"C:\\00000001.NM!", "Nullmark ", ".", "\x1B", " a\tb~"};
    for (const char* text : texts) {
        Utf16Text wide = ToUtf16(text);
        EXPECT_EQ(wide.size(), ByteText(text).size()) << text;
        EXPECT_EQ(ToAnsi(wide), text);
    }
}

TEST_F(TextSystemTest, UpperCase) {
    const struct {
        const char16_t* text;
        const char16_t* upper;
    } rows[] = {
        {u"c", u"C"},
        {u"d:\\work 09.", u"D:\\WORK 09."},
        {u"\u00E9", u"\u00C9"},  // é to É
        {u"\u00C9Z", u"\u00C9Z"},
        {u"\u03C9\u0436", u"\u03A9\u0416"},  // Greek and Cyrillic
        {u"\U0001D4B6", u"\U0001D4B6"},      // a surrogate pair is left alone
    };
    for (const auto& row : rows) EXPECT_EQ(ToUpper(row.text), Utf16Text(row.upper));
}

TEST_F(TextSystemTest, WindowsLengthRules) {
    // Precomposed is what every code page gives anyway; UTF-8 refuses the flag.
    const DWORD precomposed = GetACP() == CP_UTF8 ? 0 : MB_PRECOMPOSED;
    // -1 counts the terminator in; a capacity of 0 asks for the size.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, WidePtr(u"abc"), -1, nullptr, 0, nullptr, nullptr), 4);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, precomposed, "abc", -1, nullptr, 0), 4);
    char bytes[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, WidePtr(u"abc"), -1, bytes, 4, nullptr, nullptr), 4);
    EXPECT_STREQ(bytes, "abc");
    char16_t wide[3] = {};
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, precomposed, "abc", 3, WidePtr(wide), 3), 3);
    EXPECT_EQ(Utf16Text(wide, 3), u"abc");

    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, WidePtr(u"abc"), 3, bytes, 2, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, precomposed, "abc", -1, WidePtr(wide), 3), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, WidePtr(u"abc"), 0, bytes, 4, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// A text converts exactly when the code page holds every character of it:
// no best fit, no default character, the same text back.
TEST_F(TextSystemTest, ExactConversion) {
    const struct {
        const char16_t* text;
        bool exactInUtf8;
        bool exactInWestern;  // Windows-1252
    } rows[] = {
        {u"C:\\Data", true, true},
        {u"C:\\\u00e9t\u00e9", true, true},
        {u"C:\\D\u0101ta", true, false},  // best fit would be "Data"
        {u"C:\\\u65e5\u672c", true, false},
        {u"a\xD800" u"z", false, false},  // a lone surrogate is no character
        {u"", true, true},
    };
    bool utf8 = GetACP() == CP_UTF8;
    for (const auto& row : rows) {
        bool exact = !row.exactInUtf8;
        ByteText bytes = ToAnsiExact(row.text, exact);
        EXPECT_EQ(exact, utf8 ? row.exactInUtf8 : row.exactInWestern) << bytes;
        if (exact) {
            EXPECT_EQ(ToUtf16(bytes), Utf16Text(row.text)) << bytes;
        }
    }
    bool exact = true;
    if (!utf8) {
        EXPECT_EQ(ToAnsiExact(u"D\u0101ta", exact), "D?ta");
    }
}

// Success gives the length without the terminator; a buffer that is too
// small gives the size needed with it, and is left as it was.
TEST_F(TextSystemTest, CurrentDirectoryReturnValues) {
    DWORD needed = GetCurrentDirectoryW(0, nullptr);
    ASSERT_GT(needed, 3u);
    Utf16Text buffer(needed, u'#');
    EXPECT_EQ(GetCurrentDirectoryW(needed - 1, WidePtr(&buffer[0])), needed);
    EXPECT_EQ(buffer, Utf16Text(needed, u'#'));
    EXPECT_EQ(GetCurrentDirectoryW(needed, WidePtr(&buffer[0])), needed - 1);
    EXPECT_EQ(buffer[needed - 1], u'\0');
    EXPECT_EQ(buffer[1], u':');
    EXPECT_EQ(CurrentFolderText().text, ToAnsi(buffer.substr(0, needed - 1)));
}

}  // namespace
