// The argument text: the command tail, the driver's steps on it, and the
// current directory the "." argument leads to.
#include <gtest/gtest.h>

#include "fake.h"
#include "platform/process.h"
#include "text/text.h"
#include "platform/folder.h"

namespace {

class CommandLineTest : public testing::Test {
protected:
    void SetUp() override { fake::Reset(); }
    Utf16Text TailOf(const Utf16Text& commandLine) {
        UseCommandLine(commandLine);
        return CommandTail();
    }
};

TEST_F(CommandLineTest, TailAfterTheProgramName) {
    const struct {
        const char16_t* commandLine;
        const char16_t* tail;
    } rows[] = {
        {u"NULLMARK C", u"C"},
        {u"\"C:\\Tools\\NULLMARK.EXE\"   c", u"c"},
        {u"NULLMARK   d:\\", u"d:\\"},
        {u"NULLMARK C D", u"C D"},
        {u"NULLMARK . ", u". "},
        {u"NULLMARK  C  ", u"C  "},
        {u"NULLMARK", u""},
        {u"NULLMARK\tC", u"\tC"},
        {u"NULLMARK\nC", u"\nC"},
        {u"NULLMARK \"C\"", u"\"C\""},
        // A quoted name ends at its quote, whatever follows it.
        {u"\"NULLMARK\"C", u"C"},
        {u"\"NULLMARK\"", u""},
        {u"\"C:\\Tools\\NULLMARK.EXE", u""},  // no closing quote
        {u"\"\" C", u"C"},
        // Only a leading quote quotes; one inside the name is part of it.
        {u"NULL\"MARK\" C", u"C"},
        {u"   C", u"C"},
        {u" ", u""},
        {u"", u""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(TailOf(row.commandLine), Utf16Text(row.tail)) << "command line of " << Utf16Text(row.commandLine).size();
}

// The quotes of a quoted argument are the command line's; the rest of the
// tail stays as it is.
TEST_F(CommandLineTest, QuotedArgumentIsUnquoted) {
    const struct {
        const char16_t* tail;
        const char16_t* argument;
    } rows[] = {
        {u"\"N\"", u"N"},
        {u"\"N:\\\"", u"N:\""},  // \" is a literal quote: "N:\" gives N:"
        {u"\"N:\\\\\"", u"N:\\"},
        {u"\"C:\\My Files\" D", u"C:\\My Files D"},
        {u"\".\"", u"."},
        {u"\". \"", u". "},
        {u"\"\"", u""},
        {u"\"\" C", u" C"},
        {u"\"a\"\"b\"", u"a\"b"},
        {u"\"a\"b\tc \"d\"", u"ab\tc \"d\""},  // only the first argument
        {u"\"C", u"C"},  // no closing quote
        {u"\"\\\\server\\share\"", u"\\\\server\\share"},
        // Not quoted: unchanged, quotes, blanks and backslashes alike.
        {u"C \"D\"", u"C \"D\""},
        {u"a\\\"b", u"a\\\"b"},
        {u"\t\"C\"", u"\t\"C\""},
        {u"", u""},
    };
    for (const auto& row : rows) {
        UseCommandLine(u"NULLMARK " + Utf16Text(row.tail));
        ASSERT_EQ(CommandTail(), Utf16Text(row.tail));
        EXPECT_EQ(CommandArgument(), Utf16Text(row.argument)) << "tail of " << CommandTail().size() << " units";
    }
}

TEST_F(CommandLineTest, ReadOnceAtStartUp) {
    fake::SetCommandLine(u"NULLMARK C");
    UseCommandLine(StartProcess(0, nullptr).commandLine);
    fake::SetCommandLine(u"NULLMARK D");
    EXPECT_EQ(CommandTail(), u"C");
    EXPECT_EQ(CommandTail(), u"C");
    EXPECT_EQ(fake::CallCount("GetCommandLineW"), 1);
}

// The driver's steps on the argument: upper-case, convert, compare with ".",
// trim, take the first character and look for it among "@" to "`".
TEST_F(CommandLineTest, ArgumentSteps) {
    const ByteText driveCharacters = CharRange(64, 96);
    const struct {
        const char16_t* argument;
        const char* stored;
        bool isDot;
        const char* first;
        int64_t found;
    } rows[] = {
        {u"c", "C", false, "C", 1},
        {u"d:\\", "D:\\", false, "D", 1},
        {u".", ".", true, ".", 0},
        {u". ", ". ", false, ".", 0},
        {u"./", "./", false, ".", 0},
        {u"\tC", "\tC", false, "\t", 0},
        {u"\"C\"", "\"C\"", false, "\"", 0},
        {u"\u00E9", "\xC9", false, "\xC9", 0},  // É is byte 201 in Windows-1252
        {u"  z ", "  Z ", false, "Z", 1},
        {u"[", "[", false, "[", 1},
        {u"\\", "\\", false, "\\", 1},
        {u"]", "]", false, "]", 1},
        {u"^", "^", false, "^", 1},
        {u"_", "_", false, "_", 1},
        {u"@", "@", false, "@", 1},
        {u"`", "`", false, "`", 1},
        {u"?", "?", false, "?", 0},
        {u"{", "{", false, "{", 0},
        {u"", "", false, "", 0},
    };
    for (const auto& row : rows) {
        ByteText stored = ToAnsi(ToUpper(row.argument));
        EXPECT_EQ(stored, row.stored);
        EXPECT_EQ(TextCompare(stored, ".") == 0, row.isDot) << row.stored;
        ByteText first = Mid(TrimBlanks(stored), 1, 1);
        EXPECT_EQ(first, row.first);
        EXPECT_EQ(FindAnyOf(1, first, driveCharacters), row.found) << row.stored;
    }
}

TEST_F(CommandLineTest, CurrentDirectorySteps) {
    const struct {
        const char16_t* directory;
        const char* first;
        const char* folder;
        int64_t found;
    } rows[] = {
        {u"C:\\Work", "C", "C:\\Work\\", 1},
        {u"C:\\", "C", "C:\\", 1},
        {u"c:\\work", "c", "c:\\work\\", 0},  // the case stays as the system gives it
    };
    for (const auto& row : rows) {
        fake::SetCurrentDirectory(row.directory);
        ByteText directory = CurrentFolderText().text;
        EXPECT_EQ(Mid(directory, 1, 1), row.first);
        EXPECT_EQ(TrimTrailing(directory, "\\") + "\\", row.folder);
        EXPECT_EQ(FindAnyOf(1, Mid(directory, 1, 1), CharRange(64, 96)), row.found);
    }
    EXPECT_EQ(TrimTrailing(ByteText("C:\\"), "\\"), "C:");
}

// 260 units of room first; a longer directory is read again in a buffer of
// the size the system asks for.
TEST_F(CommandLineTest, CurrentDirectoryLongerThanTheRoom) {
    const struct {
        size_t length;
        int calls;
    } rows[] = {{259, 1}, {260, 2}, {261, 2}, {1000, 2}};
    for (const auto& row : rows) {
        fake::Reset();
        Utf16Text directory = u"C:\\" + Utf16Text(row.length - 3, u'x');
        fake::SetCurrentDirectory(directory);
        EXPECT_EQ(CurrentFolderText().text, ToAnsi(directory)) << row.length;
        EXPECT_EQ(fake::CallCount("GetCurrentDirectoryW"), row.calls) << row.length;
    }
}

// Judged by the length the call returns: a call that fails, on the first
// reading or on the second, gives no directory and the fault of its code; one
// that returns a length and leaves a code behind has succeeded.
TEST_F(CommandLineTest, CurrentDirectoryIsJudgedByItsLength) {
    const struct {
        bool leaveOnly;  // the call succeeds but leaves the code behind
        int nth;
        size_t length;
        DWORD code;
        Fault fault;
    } rows[] = {
        {false, 1, 7, ERROR_ACCESS_DENIED, Fault::Denied},
        {true, 1, 7, ERROR_PATH_NOT_FOUND, Fault::None},
        {false, 2, 400, ERROR_NOT_READY, Fault::DeviceError},
    };
    for (const auto& row : rows) {
        fake::Reset();
        Utf16Text directory = u"C:\\" + Utf16Text(row.length - 3, u'x');
        fake::SetCurrentDirectory(directory);
        if (row.leaveOnly) fake::LeaveErrorOnCall("GetCurrentDirectoryW", row.nth, row.code);
        else fake::FailCall("GetCurrentDirectoryW", row.nth, row.code);
        FolderText current = CurrentFolderText();
        EXPECT_EQ(current.text, row.leaveOnly ? ToAnsi(directory) : "") << row.code;
        EXPECT_EQ(current.fault, row.fault) << row.code;
    }
}

}  // namespace
