// The POSIX layer's text calls: bytes that are not UTF-8 survive the program's
// conversions, and the UTF-8 code page follows Windows' rules for its flags.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "platform/folder.h"
#include "posix_internal.h"
#include "text/text.h"

namespace {

// A directory whose name holds 0xE9 alone, as Latin-1 writes "é": not UTF-8.
class ForeignNameTest : public testing::Test {
protected:
    void SetUp() override {
        char here[PATH_MAX];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        start = here;
        char scratch[] = "/tmp/nullmark-text-XXXXXX";
        ASSERT_NE(mkdtemp(scratch), nullptr);
        base = scratch;
        foreign = base + "/caf\xE9";
        ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
        ASSERT_EQ(chdir(foreign.c_str()), 0);
    }
    void TearDown() override {
        EXPECT_EQ(chdir(start.c_str()), 0);
        rmdir(foreign.c_str());
        rmdir(base.c_str());
    }
    std::string start, base, foreign;
};

TEST_F(ForeignNameTest, CurrentDirectorySurvivesTheConversions) {
    FolderText current = CurrentFolderText();
    ASSERT_EQ(current.fault, Fault::None);
    EXPECT_TRUE(current.exact);
    ByteText bytes = current.text;
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(bytes.size() - 4), "caf\xE9");
    Utf16Text back = ToUtf16(bytes);
    ASSERT_GE(back.size(), 4u);
    EXPECT_EQ(back.substr(back.size() - 4), u"caf\xDCE9");

    // The name still names this very directory.
    DWORD attributes = GetFileAttributesW(back.c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << GetLastError();
    EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    std::string path;
    ASSERT_TRUE(posix::PosixPath(back.c_str(), path));
    struct stat named, here;
    ASSERT_EQ(stat(path.c_str(), &named), 0) << path;
    ASSERT_EQ(stat(".", &here), 0);
    EXPECT_EQ(named.st_ino, here.st_ino);
    EXPECT_EQ(named.st_dev, here.st_dev);
}

TEST(PosixCodePage, Utf8FlagsAndInvalidBytes) {
    char16_t wide[8] = {};
    // A byte that is not UTF-8 becomes its escape.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "a\xE9", 2, wide, 8), 2);
    EXPECT_EQ(wide[1], u'\xDCE9');
    // UTF-8 takes no precomposed flag, as on Windows, and the ANSI code page
    // is UTF-8, as on Windows under the program's manifest.
    EXPECT_EQ(GetACP(), CP_UTF8);
    for (UINT codePage : {CP_UTF8, CP_ACP}) {
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(codePage, MB_PRECOMPOSED, "a", 1, wide, 8), 0);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
    }
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xC3\xA9", 2, wide, 8), 1);
    EXPECT_EQ(wide[0], u'\u00E9');

    char bytes[8] = {};
    BOOL usedDefault = TRUE;
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u00E9", 1, bytes, 8, nullptr, nullptr), 2);
    EXPECT_EQ(std::string(bytes, 2), "\xC3\xA9");
    for (UINT codePage : {CP_UTF8, CP_ACP}) {
        SetLastError(0);
        EXPECT_EQ(WideCharToMultiByte(codePage, 0, u"a", 1, bytes, 8, nullptr, &usedDefault), 0);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        SetLastError(0);
        EXPECT_EQ(WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, u"a", 1, bytes, 8, nullptr, nullptr), 0);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
        // A lone surrogate has no bytes; refused when the caller asks.
        SetLastError(0);
        EXPECT_EQ(WideCharToMultiByte(codePage, WC_ERR_INVALID_CHARS, u"a\xD800", 2, bytes, 8, nullptr, nullptr), 0);
        EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    }
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(1252, 0, u"a", 1, bytes, 8, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// A file name that is not UTF-8 is a folder name all the same: its escaped
// bytes give back the same bytes, and the name converts exactly.
TEST(PosixCodePage, EscapedBytesConvertExactly) {
    bool exact = false;
    EXPECT_EQ(ToAnsiExact(u"C:\\caf\xDCE9", exact), "C:\\caf\xE9");
    EXPECT_TRUE(exact);
}

TEST(PosixUpperCase, LocaleFreeAndSurrogatesKept) {
    char16_t text[] = u"i\u0131\u00B5\u01C6\U0001D4B6\xDCE9";
    EXPECT_EQ(CharUpperBuffW(text, 7), 7u);
    // Dotless i and micro sign take their simple capitals; the digraph its
    // upper-case form; surrogates, paired or escaped bytes, stay.
    EXPECT_EQ(std::u16string(text, 7), u"I\u0049\u039C\u01C4\U0001D4B6\xDCE9");
}

}  // namespace

namespace {

// The words a shell hands over reach the program as the first argument a
// Windows command line would give: a word with blanks as that word (blanks
// around a period stay, and the period is not "."), a folder path byte for
// byte, an empty word empty; a word with quotes and no blank as the Windows
// text it is ('"C:\"' is C:", which names drive C).
TEST(CommandLineFromWords, FirstArgumentIsTheWordAsWindowsReadsIt) {
    const struct {
        const char* word;
        const char* first;
    } rows[] = {
        {" .", " ."},
        {". ", ". "},
        {" . ", " . "},
        {".", "."},
        {"/media/my stick", "/media/my stick"},
        {"/media/a\"b", "/media/a\"b"},
        {"./x\\\" y\\", "./x\\\" y\\"},
        {"tab\there", "tab\there"},
        {"", ""},
        {"/plain/path", "/plain/path"},
        {"\"C\"", "C"},
        {"\"C:\\\"", "C:\""},
        {"C:\\", "C:\\"},
    };
    for (const auto& row : rows) {
        char program[] = "nullmark";
        std::string copy = row.word;
        char* argv[] = {program, &copy[0], nullptr};
        posix::SetCommandLineArguments(2, argv);
        UseCommandLine(Utf16Ptr(GetCommandLineW()));
        std::string first = row.first;
        EXPECT_EQ(FirstArgument(), posix::BytesToUtf16(first.data(), first.size())) << "[" << row.word << "]";
    }
}

}  // namespace
