// The native console: the key bytes, the text codes, the two streams, and
// the keys, settings and titles of a real terminal.
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>

#include "platform/console.h"
#include "platform/process.h"
#include "platform/text_codes.h"
#include "platform/unix/key_bytes.h"
#include "unix/terminal_child.h"

namespace {

using namespace unix_test;

// --- The key at the front of terminal bytes ---------------------------------

struct KeyCase {
    const char* name;
    std::string bytes;
    bool settled;
    Key key;
    size_t used;
};

std::string KeyCaseName(const testing::TestParamInfo<KeyCase>& info) { return info.param.name; }
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class FirstKeyTest : public testing::TestWithParam<KeyCase> {};

TEST_P(FirstKeyTest, TakesTheKeyAtTheFront) {
    const KeyCase& c = GetParam();
    native::KeyBytes first = native::FirstKey(c.bytes.data(), c.bytes.size(), c.settled);
    EXPECT_STREQ(KeyName(first.key), KeyName(c.key));
    EXPECT_EQ(first.used, c.used);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, FirstKeyTest,
    testing::Values(
        KeyCase{"Nothing", "", true, Key::None, 0},
        KeyCase{"Letter", "ab", false, Key::Other, 1},
        KeyCase{"CtrlC", "\x03" "a", false, Key::Stop, 1},
        KeyCase{"Utf8CharacterIsOneKey", "\xe2\x82\xac" "a", false, Key::Other, 3},
        KeyCase{"ByteThatStartsNothing", "\xff" "a", false, Key::Other, 1},
        KeyCase{"BrokenCharacterIsItsFirstByte", "\xe2" "a", false, Key::Other, 1},
        KeyCase{"CutOffCharacterWaits", "\xe2\x82", false, Key::None, 0},
        KeyCase{"CutOffCharacterSettledIsItsFirstByte", "\xe2\x82", true, Key::Other, 1},
        KeyCase{"LoneEscapeWaits", "\x1b", false, Key::None, 0},
        KeyCase{"LoneEscapeSettled", "\x1b", true, Key::Escape, 1},
        KeyCase{"EscapeThenLetter", "\x1bx", false, Key::Escape, 1},
        KeyCase{"EscapeThenEnter", "\x1b\r", false, Key::Escape, 1},
        KeyCase{"EscapeBeforeArrow", "\x1b\x1b[A", false, Key::Escape, 1},
        KeyCase{"Arrow", "\x1b[Ax", false, Key::Other, 3},
        KeyCase{"Ss3Key", "\x1bOP", false, Key::Other, 3},
        KeyCase{"NumberedKeyWithModifier", "\x1b[15;5~", false, Key::Other, 7},
        KeyCase{"LinuxConsoleF1", "\x1b[[A", false, Key::Other, 4},
        KeyCase{"ReplyIsNoKey", "\x1b[?1;2c" "a", false, Key::None, 7},
        KeyCase{"ReportWithIntermediateIsNoKey", "\x1b[1 q", false, Key::None, 5},
        KeyCase{"SequenceBrokenByControlIsEscape", "\x1b[1;\x03", false, Key::Escape, 1},
        KeyCase{"LinuxConsoleFormBrokenIsEscape", "\x1b[[\r", false, Key::Escape, 1},
        KeyCase{"CutOffSequenceWaits", "\x1b[1;5", false, Key::None, 0},
        KeyCase{"CutOffSequenceSettledIsEscape", "\x1b[1;5", true, Key::Escape, 1},
        KeyCase{"CsiIntroducerAloneWaits", "\x1b[", false, Key::None, 0},
        KeyCase{"Ss3IntroducerAloneSettledIsEscape", "\x1bO", true, Key::Escape, 1}),
    KeyCaseName);

// Whatever the bytes, settled ones are always decided, within what was given.
TEST(FirstKeyBytesTest, SettledBytesAreAlwaysTaken) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>((i * 97 + 27) & 0xFF);
    bytes += "\x1b[";
    for (size_t start = 0; start < bytes.size(); ++start) {
        native::KeyBytes first = native::FirstKey(bytes.data() + start, bytes.size() - start, true);
        EXPECT_GE(first.used, 1u) << "at " << start;
        EXPECT_LE(first.used, bytes.size() - start) << "at " << start;
    }
}

// --- The text codes: the names' own bytes -----------------------------------

struct TextCase {
    const char* name;
    std::string bytes;
    std::u16string text;
};

std::string TextCaseName(const testing::TestParamInfo<TextCase>& info) { return info.param.name; }
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class TextCodesTest : public testing::TestWithParam<TextCase> {};

TEST_P(TextCodesTest, BytesAndTextGiveEachOtherBack) {
    const TextCase& c = GetParam();
    EXPECT_EQ(ToUtf16(c.bytes), c.text);
    EXPECT_EQ(ToAnsi(c.text), c.bytes);
    bool exact = false;
    EXPECT_EQ(ToAnsiExact(c.text, exact), c.bytes);
    EXPECT_TRUE(exact);
}

INSTANTIATE_TEST_SUITE_P(
    Names, TextCodesTest,
    testing::Values(TextCase{"Empty", "", u""},
                    TextCase{"Ascii", "Nullmark 50.0%", u"Nullmark 50.0%"},
                    TextCase{"Utf8", "caf\xc3\xa9 \xe2\x82\xac", u"caf\u00e9 \u20ac"},
                    TextCase{"BeyondTheFirstPlane", "\xf0\x9f\x98\x80", u"\U0001F600"},
                    TextCase{"ZeroByte", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
                    TextCase{"Latin1ByteIsEscaped", "caf\xe9", u"caf\xdce9"},
                    TextCase{"OverlongFormIsEscaped", "\xc0\xaf", u"\xdcc0\xdcaf"},
                    TextCase{"SurrogateAsUtf8IsEscaped", "\xed\xa0\x80", u"\xdced\xdca0\xdc80"},
                    TextCase{"CutOffCharacterIsEscaped", "a\xe2\x82", u"a\xdce2\xdc82"}),
    TextCaseName);

struct InexactCase {
    const char* name;
    std::u16string text;
    std::string bytes;
};

std::string InexactCaseName(const testing::TestParamInfo<InexactCase>& info) { return info.param.name; }
void PrintTo(const InexactCase& c, std::ostream* out) { *out << c.name; }

class InexactTextTest : public testing::TestWithParam<InexactCase> {};

// What no bytes give back: a lone surrogate that escapes no byte, and escaped
// bytes that together read back as a character.
TEST_P(InexactTextTest, IsNotExact) {
    const InexactCase& c = GetParam();
    bool exact = true;
    EXPECT_EQ(ToAnsiExact(c.text, exact), c.bytes);
    EXPECT_FALSE(exact);
    EXPECT_EQ(ToAnsi(c.text), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Texts, InexactTextTest,
                         testing::Values(InexactCase{"LoneHighSurrogate", u"a\xd800" "b", "a\xef\xbf\xbd" "b"},
                                         InexactCase{"LoneLowSurrogateBelowTheEscapes", u"\xdc7f", "\xef\xbf\xbd"},
                                         InexactCase{"EscapesThatFormACharacter", u"\xdcc3\xdca9", "\xc3\xa9"}),
                         InexactCaseName);

TEST(TextCodesUpperTest, UpperCaseLeavesTheTextAsItIs) { EXPECT_EQ(ToUpper(u"caf\u00e9"), u"caf\u00e9"); }

// --- The two streams ------------------------------------------------------------

std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    return text;
}

void OnTimer(int) {}

// Lines to standard output, error lines to standard error, each text whole:
// a slow reader and a signal every millisecond (a handler without
// SA_RESTART) cut the writes into pieces and interrupt them.
TEST(WriteOutputTest, EachStreamGetsAllOfItsBytesThroughInterruptions) {
    std::string lines(3 << 20, '\0'), errors(1 << 20, '\0');
    for (size_t i = 0; i < lines.size(); ++i) lines[i] = static_cast<char>('a' + i % 26);
    for (size_t i = 0; i < errors.size(); ++i) errors[i] = static_cast<char>('0' + i % 10);
    int out[2], err[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(err), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(20);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
        struct sigaction action {};
        action.sa_handler = OnTimer;
        sigaction(SIGALRM, &action, nullptr);
        struct itimerval every = {{0, 1000}, {0, 1000}};
        setitimer(ITIMER_REAL, &every, nullptr);
        WriteOutput(Stream::Lines, lines.data(), lines.size());
        WriteOutput(Stream::Errors, errors.data(), errors.size());
        _exit(0);
    }
    close(out[1]);
    close(err[1]);
    std::string readErrors;
    std::thread errorReader([&] { readErrors = ReadAll(err[0]); });
    std::string readLines;
    char buffer[512];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
        readLines.append(buffer, static_cast<size_t>(n));
        if (readLines.size() % 64 == 0) usleep(100);
    }
    errorReader.join();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(readLines == lines) << readLines.size() << " of " << lines.size() << " bytes";
    EXPECT_TRUE(readErrors == errors) << readErrors.size() << " of " << errors.size() << " bytes";
    close(out[0]);
    close(err[0]);
}

// --- A real terminal ----------------------------------------------------------------

// Keys typed between two polls, then what each poll takes, one key each.
TEST(TerminalKeysTest, EachPollTakesTheFirstKeyWaiting) {
    TerminalChild terminal;
    terminal.Start([&] {
        StartProcess(0, nullptr);
        terminal.Report(TerminalFlags(STDIN_FILENO));
        terminal.Report(std::string("idle ") + KeyName(PollKey()));
        for (int round = 0; round < 3; ++round) {
            terminal.AwaitGo();
            std::string keys = KeyName(PollUntil(2000));
            for (Key key; (key = PollKey()) != Key::None;) keys += std::string(" ") + KeyName(key);
            terminal.Report(keys);
        }
        EndProcess(0, false);
    });
    EXPECT_EQ(terminal.NextReport(), "-icanon -echo ISIG -ixon min=0 time=0");
    EXPECT_EQ(terminal.NextReport(), "idle None");
    // An arrow is a key and no Escape, a reply is no key, an ESC at the end is
    // Escape at once; Ctrl+S stops nothing.
    terminal.Type("a\x1b[A\x1b[?1;2c\x13\xc3\xa9\x1b");
    terminal.Go();
    EXPECT_EQ(terminal.NextReport(), "Other Other Other Other Escape");
    terminal.Type("\x1b");
    terminal.Go();
    EXPECT_EQ(terminal.NextReport(), "Escape");
    terminal.Type("\x1b\x1b[B");
    terminal.Go();
    EXPECT_EQ(terminal.NextReport(), "Escape Other");
    int status = terminal.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    struct termios after;
    ASSERT_EQ(tcgetattr(terminal.slave, &after), 0);
    EXPECT_TRUE(SameSettings(terminal.before, after));
}

// Ctrl+C as the terminal's signal key, and as a byte where the terminal had
// its signal keys off: the same stop, and the process ends by SIGINT with
// the terminal as it was.
TEST(TerminalKeysTest, CtrlCIsOneStopWhicheverWayItComes) {
    for (bool signalKeys : {true, false}) {
        SCOPED_TRACE(signalKeys ? "signal keys on" : "signal keys off");
        TerminalChild terminal(signalKeys ? 0 : ISIG);
        terminal.Start([&] {
            StartProcess(0, nullptr);
            terminal.Report("ready");
            terminal.AwaitGo();
            Clock::time_point start = Clock::now();
            Key key = Key::None;
            while (!StopWasAsked() && MillisecondsSince(start) < 5000) {
                Key polled = PollKey();
                if (polled != Key::None) key = polled;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            terminal.Report(std::string("asked=") + (StopWasAsked() ? "1" : "0") + " key=" + KeyName(key));
            EndProcess(0, true);
        });
        EXPECT_EQ(terminal.NextReport(), "ready");
        terminal.Type("\x03");
        terminal.Go();
        EXPECT_EQ(terminal.NextReport(), signalKeys ? "asked=1 key=None" : "asked=1 key=Stop");
        int status = terminal.Wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
        struct termios after;
        ASSERT_EQ(tcgetattr(terminal.slave, &after), 0);
        EXPECT_TRUE(SameSettings(terminal.before, after));
    }
}

// The terminal going away (the window closed) hangs it up and sends SIGHUP:
// a stop, and the run still polls, titles, puts back and ends, by SIGHUP.
TEST(TerminalKeysTest, AClosedTerminalIsAStopAndTheRunStillEnds) {
    TerminalChild terminal;
    terminal.Start([&] {
        StartProcess(0, nullptr);
        terminal.Report("ready");
        terminal.AwaitGo();
        Clock::time_point start = Clock::now();
        while (!StopWasAsked() && MillisecondsSince(start) < 5000) usleep(1000);
        Key key = PollUntil(100);
        SetTitle("Nullmark 50.0%");
        terminal.Report(std::string("asked=") + (StopWasAsked() ? "1" : "0") + " key=" + KeyName(key));
        EndProcess(0, true);
    });
    EXPECT_EQ(terminal.NextReport(), "ready");
    close(terminal.master);
    terminal.master = -1;
    terminal.Go();
    EXPECT_EQ(terminal.NextReport(), "asked=1 key=None");
    int status = terminal.Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << "status " << status;
}

struct TitleCase {
    const char* name;
    const char* term;  // TERM for the child; tmux keeps a stack of titles
    std::string title;
    std::string screen;  // what the screen shows, start to end
};

std::string TitleCaseName(const testing::TestParamInfo<TitleCase>& info) { return info.param.name; }
void PrintTo(const TitleCase& c, std::ostream* out) { *out << c.name; }

class TitleTest : public testing::TestWithParam<TitleCase> {};

TEST_P(TitleTest, GoesToTheTerminalAndIsGivenBack) {
    const TitleCase& c = GetParam();
    TerminalChild terminal;
    terminal.Start([&] {
        unsetenv("TMUX");
        unsetenv("VTE_VERSION");
        unsetenv("XTERM_VERSION");
        setenv("TERM", c.term, 1);
        StartProcess(0, nullptr);
        SetTitle(c.title);
        SetTitle("Nullmark 100.0%");
        EndProcess(0, false);
    });
    int status = terminal.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(DrainScreen(terminal.master), c.screen);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TitleTest,
    testing::Values(
        TitleCase{"PlainTerminal", "vt100", "Nullmark 50.0%",
                  "\x1b]0;Nullmark 50.0%\x07\x1b]0;Nullmark 100.0%\x07"},
        TitleCase{"TitleStackSavedOnceAndGivenBack", "tmux-256color", "Nullmark 50.0%",
                  "\x1b[22;0t\x1b]0;Nullmark 50.0%\x07\x1b]0;Nullmark 100.0%\x07\x1b[23;0t"},
        TitleCase{"ControlCharactersBecomeBlanks", "vt100", "a\x07" "b\x1b" "c\x7f" "d\xc2\x9c" "e\xc3\xa9",
                  "\x1b]0;a b c d e\xc3\xa9\x07\x1b]0;Nullmark 100.0%\x07"}),
    TitleCaseName);

// A run whose output goes into a pipe (`nullmark DIR | less`) shares its
// terminal with the pager: it changes nothing on it, takes none of its keys
// and sends it no title.
TEST(TerminalSharedTest, ATerminalSharedWithAPipelineIsLeftAlone) {
    TerminalChild terminal;
    terminal.Start(
        [&] {
            StartProcess(0, nullptr);
            SetTitle("Nullmark 50.0%");
            std::string flags = TerminalFlags(STDIN_FILENO);
            terminal.AwaitGo();
            terminal.Report(flags + " key=" + KeyName(PollUntil(300)));
            EndProcess(0, false);
        },
        true);
    terminal.Type("q\n");
    terminal.Go();
    EXPECT_EQ(terminal.NextReport(), "ICANON ECHO ISIG IXON key=None");
    int status = terminal.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    // The key is still there for the pager, and no title reached the screen.
    ASSERT_EQ(fcntl(terminal.slave, F_SETFL, fcntl(terminal.slave, F_GETFL) | O_NONBLOCK), 0);
    char waiting[8] = {};
    EXPECT_EQ(read(terminal.slave, waiting, sizeof waiting), 2);
    EXPECT_STREQ(waiting, "q\n");
    EXPECT_EQ(DrainScreen(terminal.master).find("Nullmark"), std::string::npos);
    struct termios after;
    ASSERT_EQ(tcgetattr(terminal.slave, &after), 0);
    EXPECT_TRUE(SameSettings(terminal.before, after));
}

}  // namespace
