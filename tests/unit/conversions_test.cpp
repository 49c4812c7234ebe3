// Conversions on the fake, whose ANSI code page is Windows-1252, and what the
// program makes of a conversion the system refuses.
#include <gtest/gtest.h>

#include "fake.h"
#include "text/text.h"

namespace {

class ConversionTest : public testing::Test {
protected:
    void SetUp() override { fake::Reset(); }
};

TEST_F(ConversionTest, Windows1252Bytes) {
    const struct {
        const char16_t* wide;
        const char* bytes;
    } rows[] = {
        {u"\u00C9", "\xC9"},         // É is 201
        {u"\u20AC\u0178", "\x80\x9F"},  // the euro sign and Ÿ sit among the C1 codes
        {u"\u0081", "\x81"},          // an undefined byte stands for its C1 control
        {u"C:\\Caf\u00E9", "C:\\Caf\xE9"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ToAnsi(row.wide), row.bytes);
        EXPECT_EQ(ToUtf16(row.bytes), row.wide);
    }
}

TEST_F(ConversionTest, MissingCharactersBestFitOrDefault) {
    EXPECT_EQ(ToAnsi(u"\u0100\u0142"), "Al");  // Ā and ł lose their marks
    EXPECT_EQ(ToAnsi(u"\u4E2D\u0416"), "??");  // no byte and no fit
}

TEST_F(ConversionTest, EmbeddedZeroStays) {
    EXPECT_EQ(ToAnsi(Utf16Text(u"a\0b", 3)), ByteText("a\0b", 3));
    EXPECT_EQ(ToUtf16(ByteText("a\0b", 3)), Utf16Text(u"a\0b", 3));
}

TEST_F(ConversionTest, EmptyTextMakesNoCall) {
    EXPECT_EQ(ToAnsi(u""), "");
    EXPECT_EQ(ToUtf16(""), u"");
    EXPECT_EQ(ToUpper(u""), u"");
    EXPECT_EQ(fake::CallCount("WideCharToMultiByte") + fake::CallCount("MultiByteToWideChar"), 0);
}

// Asked for the length and then converted: a refusal of either gives the
// empty text.
TEST_F(ConversionTest, RefusedConversionGivesEmptyText) {
    for (int nth : {1, 2}) {
        fake::Reset();
        fake::FailCall("WideCharToMultiByte", nth, ERROR_INVALID_PARAMETER);
        EXPECT_EQ(ToAnsi(u"C:\\Work"), "") << nth;
        fake::FailCall("MultiByteToWideChar", nth, ERROR_INVALID_PARAMETER);
        EXPECT_EQ(ToUtf16("C:\\Work"), u"") << nth;
    }
    EXPECT_EQ(fake::CallCount("WideCharToMultiByte"), 2);
    EXPECT_EQ(ToAnsi(u"C:\\Work"), "C:\\Work");
}

TEST_F(ConversionTest, UpperCaseOfEveryScript) {
    EXPECT_EQ(ToUpper(u"c:\\work\u00E9\u00FF\u0101\u03B1\u044F\u00DF"), u"C:\\WORK\u00C9\u0178\u0100\u0391\u042F\u00DF");
    EXPECT_EQ(fake::CallCount("CharUpperBuffW"), 1);
}

}  // namespace
