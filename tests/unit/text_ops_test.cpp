// The pure text operations at their edges.
#include <gtest/gtest.h>

#include "text/text.h"

namespace {

// A literal passed alone would end at its first zero byte; the explicit length keeps zeros inside
// the text.
ByteText Bytes(const char* text, size_t length) { return ByteText(text, length); }

// The first differing unit decides, so "ab" is less than "b" although it is longer. Length counts
// only when one text is the start of the other.
TEST(TextCompare, CodesUnsignedShorterPrefixLess) {
    const struct {
        ByteText first;
        ByteText second;
        int sign;
    } rows[] = {
        {".", ".", 0},        {".", "./", -1},      {". ", ".", 1},   {"a", "", 1},
        {"", "", 0},          {"", "a", -1},        {"\xC9", "A", 1},  // 201 is above 65
        {"\x1B", "\x1B", 0},  {"\x1C", "\x1B", 1},  {"ab", "b", -1},
        {Bytes("a\0b", 3), Bytes("a\0c", 3), -1},
    };
    for (const auto& row : rows) {
        int result = TextCompare(row.first, row.second);
        // Only the sign is promised: this turns a result of any size into -1, 0 or 1.
        EXPECT_EQ((result > 0) - (result < 0), row.sign) << row.first << " | " << row.second;
    }
    // Read as signed 16-bit values, 0xFFFF would be -1 and come out below 1.
    EXPECT_GT(TextCompare(Utf16Text(u"\uFFFF"), Utf16Text(u"\u0001")), 0);
    EXPECT_LT(TextCompare(Utf16Text(u"\u00E9"), Utf16Text(u"\u00E9a")), 0);
    EXPECT_EQ(TextCompare(Utf16Text(u"\x1B"), Utf16Text(u"\x1B")), 0);
}

TEST(Length, CountsEveryByte) {
    EXPECT_EQ(Length(""), 0);
    EXPECT_EQ(Length(Bytes("a\0b", 3)), 3);
}

// In the last row the blank stands inside a tab, and since a tab is not trimmed it protects the
// blank.
TEST(TrimBlanks, OnlyCode32AtEitherEnd) {
    EXPECT_EQ(TrimBlanks("  c  "), "c");
    EXPECT_EQ(TrimBlanks(" a b "), "a b");
    EXPECT_EQ(TrimBlanks("   "), "");
    EXPECT_EQ(TrimBlanks(""), "");
    EXPECT_EQ(TrimBlanks("\tc \t"), "\tc \t");
}

// Positions start at 1 and negative ones count from the end: -3 in "abc" is the "a", so two units
// give "ab". A start of 0 or outside the text gives nothing, and a count past the end is cut.
TEST(Mid, PositionsAndCounts) {
    const struct {
        const char* text;
        int64_t start;
        int64_t count;
        const char* part;
    } rows[] = {
        {"abc", 1, 1, "a"},  {"", 1, 1, ""},      {"abc", 0, 1, ""},   {"abc", 4, 1, ""},
        {"abc", 3, 5, "c"},  {"abc", 2, 2, "bc"}, {"abc", -1, 1, "c"}, {"abc", -3, 2, "ab"},
        {"abc", -4, 1, ""},  {"abc", 2, 0, ""},   {"abc", 2, -1, ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Mid(ByteText(row.text), row.start, row.count), row.part)
            << row.text << " " << row.start << " " << row.count;
}

// The pattern is taken off as long as the text ends with it: "aabab" becomes "aab", then "a". An
// empty pattern would match forever, so it has to leave the text alone.
TEST(TrimTrailing, WholePatternRepeatedly) {
    const struct {
        const char* text;
        const char* pattern;
        const char* trimmed;
    } rows[] = {
        {"C:\\", "\\", "C:"},
        {"C:\\Work\\", "\\", "C:\\Work"},
        {"C:\\Work\\\\\\", "\\", "C:\\Work"},
        {"C:\\Work", "\\", "C:\\Work"},
        {"\\\\\\", "\\", ""},
        {"", "\\", ""},
        {"abc", "", "abc"},
        {"ab", "abc", "ab"},
        {"abab", "ab", ""},
        {"aabab", "ab", "a"},
        {"C:\\\\\\", "\\\\", "C:\\"},  // only whole patterns go: one of three stays
    };
    for (const auto& row : rows)
        EXPECT_EQ(TrimTrailing(ByteText(row.text), ByteText(row.pattern)), row.trimmed) << row.text;
}

// Both ends are included and each code is reduced modulo 256: 254 to 257 gives 254, 255, 0, 1, and
// -1 gives 255.
TEST(CharRange, AscendingDescendingModulo256) {
    EXPECT_EQ(CharRange(64, 96), "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`");
    EXPECT_EQ(CharRange(96, 64), "`_^]\\[ZYXWVUTSRQPONMLKJIHGFEDCBA@");
    EXPECT_EQ(CharRange(65, 65), "A");
    EXPECT_EQ(CharRange(254, 257), Bytes("\xFE\xFF\0\x01", 4));
    EXPECT_EQ(CharRange(-1, 0), Bytes("\xFF\0", 2));
}

// The result is a position in the whole text, not counted from the start: from 3 in "aXbX" the
// answer is 4. Zero means nothing found, and a start below 1 or past the end gives it too, even
// with an empty set.
TEST(FindAnyOf, StartsTextsAndSets) {
    const ByteText drives = CharRange(64, 96);
    const struct {
        int64_t start;
        ByteText text;
        ByteText set;
        int64_t position;
    } rows[] = {
        {1, "C", drives, 1},
        {0, "C", drives, 0},
        {-1, "C", drives, 0},
        {1, "", drives, 0},
        {2, "C", drives, 0},
        {1, "abc", "", 1},  // an empty set gives the start
        {3, "abc", "", 3},
        {4, "abc", "", 0},
        {2, "aXbX", "X", 2},
        {3, "aXbX", "X", 4},
        {1, "c", "C", 0},  // no case folding
        {1, "\xC9", "\xC9", 1},
        {1, "\xC9", drives, 0},
        {1, Bytes("a\0b", 3), Bytes("\0", 1), 2},
    };
    for (const auto& row : rows)
        EXPECT_EQ(FindAnyOf(row.start, row.text, row.set), row.position) << row.start << " " << row.text;
}

}  // namespace
