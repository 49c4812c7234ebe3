// Key records read from a real terminal: a pseudo-terminal whose master side
// stands for the keyboard.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/win32/console_handles.h"
#include "posix_internal.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* KeyName(Key key) {
    switch (key) {
    case Key::None: return "none";
    case Key::Escape: return "escape";
    case Key::Stop: return "stop";
    case Key::Other: return "other";
    }
    return "?";
}

int64_t MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

void WriteAll(int fd, const std::string& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// The down records only, as "character;" in hex (0 for a key without one).
std::string DescribeKeyDowns(const INPUT_RECORD* records, DWORD count) {
    std::string text;
    for (DWORD i = 0; i < count; ++i) {
        const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
        if (records[i].EventType != KEY_EVENT || !key.bKeyDown) continue;
        char item[16];
        std::snprintf(item, sizeof item, "%x;", static_cast<unsigned>(key.uChar.UnicodeChar));
        text += item;
    }
    return text;
}

// Peeks until at least `wanted` records are waiting or two seconds are over.
DWORD PeekUntil(HANDLE console, INPUT_RECORD* records, DWORD capacity, DWORD wanted) {
    Clock::time_point start = Clock::now();
    DWORD count = 0;
    while (MillisecondsSince(start) < 2000) {
        if (!PeekConsoleInputW(console, records, capacity, &count)) return 0;
        if (count >= wanted) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return count;
}

// A pseudo-terminal set up as "CONIN$" leaves it, its slave wrapped in a
// terminal handle of the layer.
class TerminalInputTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        struct termios settings;
        ASSERT_EQ(tcgetattr(slave, &settings), 0);
        settings.c_lflag &= ~(ICANON | ECHO);
        settings.c_cc[VMIN] = 0;
        settings.c_cc[VTIME] = 0;
        ASSERT_EQ(tcsetattr(slave, TCSANOW, &settings), 0);
        ASSERT_EQ(fcntl(slave, F_SETFL, fcntl(slave, F_GETFL) | O_NONBLOCK), 0);
        console = posix::NewHandle(posix::HandleKind::Terminal, slave, true);
    }
    // The next test's pty may get the same descriptor numbers; the keys of
    // this one must not carry over to it.
    void TearDown() override {
        CloseHandle(console);
        posix::ForgetTerminalInput(slave);
        if (master >= 0) close(master);
    }
    int master = -1;
    int slave = -1;
    HANDLE console = nullptr;
};

TEST_F(TerminalInputTest, OnlyTheTerminalHandleHasKeys) {
    INPUT_RECORD record;
    for (HANDLE other : {INVALID_HANDLE_VALUE, static_cast<HANDLE>(nullptr), GetStdHandle(STD_INPUT_HANDLE)}) {
        DWORD count = 99;
        SetLastError(0);
        EXPECT_FALSE(PeekConsoleInputW(other, &record, 1, &count));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(count, 0u);
        count = 99;
        SetLastError(0);
        EXPECT_FALSE(ReadConsoleInputW(other, &record, 1, &count));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(count, 0u);
    }
}

TEST_F(TerminalInputTest, PeekShowsWhatReadThenRemoves) {
    INPUT_RECORD records[8];
    DWORD count = 0;
    ASSERT_TRUE(PeekConsoleInputW(console, records, 8, &count));
    EXPECT_EQ(count, 0u);  // nothing typed: an answer at once, and no records

    WriteAll(master, "a\x1b[A");
    ASSERT_EQ(PeekUntil(console, records, 8, 4), 4u);
    ASSERT_TRUE(PeekConsoleInputW(console, records, 8, &count));
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(DescribeKeyDowns(records, count), "61;0;");

    ASSERT_TRUE(ReadConsoleInputW(console, records, 1, &count));
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(DescribeKeyDowns(records, 1), "61;");
    ASSERT_TRUE(PeekConsoleInputW(console, records, 8, &count));
    ASSERT_EQ(count, 3u);
    EXPECT_FALSE(records[0].Event.KeyEvent.bKeyDown);  // the release of "a" now stands first
    ASSERT_TRUE(ReadConsoleInputW(console, records, 8, &count));
    EXPECT_EQ(count, 3u);
    ASSERT_TRUE(PeekConsoleInputW(console, records, 8, &count));
    EXPECT_EQ(count, 0u);
}

// With nothing behind it, an ESC is the Escape key on the very first peek
// that reads it: a wipe must stop after the write in progress.
TEST_F(TerminalInputTest, ALoneEscapeIsEscapeAtTheFirstPeek) {
    INPUT_RECORD records[8];
    DWORD count = 0;
    WriteAll(master, "\x1b");
    struct pollfd ready = {slave, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 2000), 1);
    ASSERT_TRUE(PeekConsoleInputW(console, records, 8, &count));
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(DescribeKeyDowns(records, 2), "1b;");
}

TEST_F(TerminalInputTest, ReadWaitsForAKeyAsAConsoleDoes) {
    std::thread typist([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        WriteAll(master, "q");
    });
    INPUT_RECORD record;
    DWORD count = 0;
    Clock::time_point start = Clock::now();
    EXPECT_TRUE(ReadConsoleInputW(console, &record, 1, &count));
    typist.join();
    EXPECT_GE(MillisecondsSince(start), 50);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(DescribeKeyDowns(&record, 1), "71;");
}

// A hung-up terminal reads as empty for ever: a peek finds no keys, and a
// read that waited for one would never return.
TEST_F(TerminalInputTest, AGoneTerminalEndsAReadInsteadOfWaiting) {
    close(master);
    master = -1;
    INPUT_RECORD record;
    DWORD count = 99;
    EXPECT_TRUE(PeekConsoleInputW(console, &record, 1, &count));
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(ReadConsoleInputW(console, &record, 1, &count));
    EXPECT_EQ(GetLastError(), posix::WindowsErrorFromErrno(EIO));
    EXPECT_EQ(count, 0u);
}

TEST(TerminalReadErrorTest, AFailedReadReportsItsMappedCode) {
    int folder = open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    HANDLE console = posix::NewHandle(posix::HandleKind::Terminal, folder, true);
    INPUT_RECORD record;
    DWORD count = 99;
    EXPECT_FALSE(PeekConsoleInputW(console, &record, 1, &count));
    EXPECT_EQ(GetLastError(), posix::WindowsErrorFromErrno(EISDIR));
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(ReadConsoleInputW(console, &record, 1, &count));
    EXPECT_EQ(GetLastError(), posix::WindowsErrorFromErrno(EISDIR));
    CloseHandle(console);
    posix::ForgetTerminalInput(folder);
}

// --- The program's own path: a child whose controlling terminal is the pty ---

bool ReadLine(int fd, std::string& line) {
    line.clear();
    for (;;) {
        struct pollfd watch = {fd, POLLIN, 0};
        int ready = poll(&watch, 1, 10000);
        if (ready < 0 && errno == EINTR) continue;  // a job is continued by a signal
        if (ready != 1) return false;
        char c;
        if (read(fd, &c, 1) != 1) return false;
        if (c == '\n') return true;
        line += c;
    }
}

void SendLine(int fd, const std::string& line) {
    std::string text = line + "\n";
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(3);
}

std::string LocalFlags(int fd) {
    struct termios settings;
    if (tcgetattr(fd, &settings) != 0) return "none";
    std::string flags;
    flags += (settings.c_lflag & ICANON) ? "ICANON " : "-icanon ";
    flags += (settings.c_lflag & ECHO) ? "ECHO " : "-echo ";
    flags += (settings.c_lflag & ISIG) ? "ISIG" : "-isig";
    return flags;
}

// Runs in the child: starts the console as the program does, then reports
// what it sees of the keys the parent types.
std::string FlowControl(int fd) {
    struct termios settings;
    if (tcgetattr(fd, &settings) != 0) return "none";
    return (settings.c_iflag & IXON) ? "IXON" : "-ixon";
}

// The child's own terminal for standard input and output, as a run in a
// terminal has them (output to a pipe would make it one program of a
// pipeline, which leaves the terminal alone).
bool TakeTerminalAsControlling(int slave) {
    return setsid() >= 0 && ioctl(slave, TIOCSCTTY, 0) == 0 && dup2(slave, STDIN_FILENO) >= 0 &&
           dup2(slave, STDOUT_FILENO) >= 0;
}

[[noreturn]] void ConsoleChild(int slave, int reports, int go) {
    alarm(20);
    if (!TakeTerminalAsControlling(slave)) _exit(2);
    close(slave);
    SetUpConsole();
    if (consoleHandles.consoleInput == INVALID_HANDLE_VALUE) _exit(4);
    SendLine(reports, LocalFlags(STDIN_FILENO) + " " + FlowControl(STDIN_FILENO));

    std::string line;
    if (!ReadLine(go, line)) _exit(5);
    INPUT_RECORD records[16];
    DWORD count = PeekUntil(consoleHandles.consoleInput, records, 16, 6);
    DWORD taken = 0;
    ReadConsoleInputW(consoleHandles.consoleInput, records, count, &taken);
    SendLine(reports, DescribeKeyDowns(records, taken));

    if (!ReadLine(go, line)) _exit(5);
    Clock::time_point start = Clock::now();
    Key key = Key::None;
    while (key == Key::None && MillisecondsSince(start) < 2000) {
        key = PollKey();
        if (key == Key::None) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    bool promptly = MillisecondsSince(start) < 1000;
    bool thenNone = PollKey() == Key::None;
    char report[80];
    std::snprintf(report, sizeof report, "key=%s promptly=%d then-none=%d", KeyName(key), promptly, thenNone);
    SendLine(reports, report);
    ExitProcess(0);
}

bool SameSettings(const struct termios& a, const struct termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(ConsoleInputThroughTerminalTest, KeysReachTheProgramAndTheTerminalIsPutBack) {
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    struct termios before;
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    int reports[2], go[2];
    ASSERT_EQ(pipe(reports), 0);
    ASSERT_EQ(pipe(go), 0);

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(master);
        close(reports[0]);
        close(go[1]);
        ConsoleChild(slave, reports[1], go[0]);
    }
    close(reports[1]);
    close(go[0]);

    std::string line;
    ASSERT_TRUE(ReadLine(reports[0], line));
    // Keys at once and unechoed; the signal keys stay the terminal's, and
    // Ctrl+S stops nothing.
    EXPECT_EQ(line, "-icanon -echo ISIG -ixon");

    WriteAll(master, "a\x1b[A\x13");
    SendLine(go[1], "typed");
    ASSERT_TRUE(ReadLine(reports[0], line));
    EXPECT_EQ(line, "61;0;13;");

    WriteAll(master, "\x1b");
    SendLine(go[1], "typed");
    ASSERT_TRUE(ReadLine(reports[0], line));
    EXPECT_EQ(line, "key=escape promptly=1 then-none=1");

    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    struct termios after;
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_TRUE(SameSettings(before, after));
    close(reports[0]);
    close(go[1]);
    close(master);
    close(slave);
}

// --- Ctrl+C, and a terminal shared with a pipeline ---

std::string DrainScreen(int master) {
    std::string text;
    char buffer[256];
    for (;;) {
        struct pollfd watch = {master, POLLIN, 0};
        if (poll(&watch, 1, 100) != 1) break;
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}


// Ctrl+C as the terminal's signal key, and as a byte where the terminal had
// its signal keys off when the program took it: the same stop, asked of the
// control handler, and the process ends by SIGINT once the run is over, with
// the terminal as it was.
TEST(SignalKeysTest, CtrlCIsOneStopWhicheverWayItComes) {
    for (bool signalKeys : {true, false}) {
        SCOPED_TRACE(signalKeys ? "signal keys on" : "signal keys off");
        int master, slave;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        struct termios before;
        ASSERT_EQ(tcgetattr(slave, &before), 0);
        if (!signalKeys) {
            before.c_lflag &= ~static_cast<tcflag_t>(ISIG);
            ASSERT_EQ(tcsetattr(slave, TCSANOW, &before), 0);
        }
        int reports[2];
        ASSERT_EQ(pipe(reports), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(20);
            close(master);
            close(reports[0]);
            if (!TakeTerminalAsControlling(slave)) _exit(2);
            close(slave);
            posix::InstallSignalHandling();
            SetUpConsole();
            SendLine(reports[1], "ready");
            Clock::time_point start = Clock::now();
            while (!ConsoleStopAsked() && MillisecondsSince(start) < 5000) {
                PollKey();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            char report[64];
            std::snprintf(report, sizeof report, "stop asked=%d signal=%d", ConsoleStopAsked() ? 1 : 0,
                          posix::PendingStopSignal());
            SendLine(reports[1], report);
            EndByStopSignal();
            _exit(9);
        }
        close(reports[1]);
        std::string line;
        ASSERT_TRUE(ReadLine(reports[0], line));
        WriteAll(master, "\x03");
        ASSERT_TRUE(ReadLine(reports[0], line));
        EXPECT_EQ(line, "stop asked=1 signal=" + std::to_string(SIGINT));
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
        struct termios after;
        ASSERT_EQ(tcgetattr(slave, &after), 0);
        EXPECT_TRUE(SameSettings(before, after));
        for (int fd : {reports[0], master, slave}) close(fd);
    }
}

// A run whose output goes into a pipe (`nullmark DIR | less`) shares its
// terminal with the pager: it changes nothing on it and takes none of its
// keys, which stay for the pager to read.
TEST(SignalKeysTest, ATerminalSharedWithAPipelineIsLeftAlone) {
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    struct termios before;
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    int reports[2];
    ASSERT_EQ(pipe(reports), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(20);
        close(master);
        close(reports[0]);
        if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0 || dup2(slave, STDIN_FILENO) < 0 ||
            dup2(reports[1], STDOUT_FILENO) < 0)
            _exit(2);
        close(slave);
        SetUpConsole();
        SetTitle("Nullmark 50.0%");
        std::string flags = LocalFlags(STDIN_FILENO) + " " + FlowControl(STDIN_FILENO);
        Clock::time_point start = Clock::now();
        Key key = Key::None;
        while (key == Key::None && MillisecondsSince(start) < 300) key = PollKey();
        SendLine(reports[1], flags + " key=" + KeyName(key));
        ExitProcess(0);
    }
    close(reports[1]);
    WriteAll(master, "q\n");
    std::string line;
    ASSERT_TRUE(ReadLine(reports[0], line));
    EXPECT_EQ(line, "ICANON ECHO ISIG IXON key=none");
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    // The key is still there for the pager, and no title reached the screen.
    ASSERT_EQ(fcntl(slave, F_SETFL, fcntl(slave, F_GETFL) | O_NONBLOCK), 0);
    char waiting[8] = {};
    EXPECT_EQ(read(slave, waiting, sizeof waiting), 2);
    EXPECT_STREQ(waiting, "q\n");
    EXPECT_EQ(DrainScreen(master).find("Nullmark"), std::string::npos);
    struct termios after;
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_TRUE(SameSettings(before, after));
    for (int fd : {reports[0], master, slave}) close(fd);
}

// --- Job control: a small shell and its one job, on a pty of their own ---
//
// The test process cannot be in the pty's session, so a child plays the shell:
// it leads the session, gives the terminal to the job and takes it back, and
// reports what it sees, one line per step, to the test.


// The job: starts the console as the program does, in a process group of its
// own, then does what the shell asks and answers.
[[noreturn]] void Job(int commands, int answers) {
    alarm(20);
    setpgid(0, 0);
    signal(SIGTTOU, SIG_DFL);  // the shell ignores it; a job starts without that
    // Output to a pipe would make the job one program of a pipeline.
    int null = open("/dev/null", O_RDWR);
    if (null < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(null, STDOUT_FILENO) < 0) _exit(2);
    posix::InstallJobControlHandling();
    SetUpConsole();
    if (consoleHandles.consoleInput == INVALID_HANDLE_VALUE) _exit(4);
    SendLine(answers, "ready");
    std::string command;
    while (ReadLine(commands, command)) {
        if (command == "poll") {
            Clock::time_point start = Clock::now();
            Key key = Key::None;
            while (key == Key::None && MillisecondsSince(start) < 300) key = PollKey();
            char answer[32];
            std::snprintf(answer, sizeof answer, "key=%s", KeyName(key));
            SendLine(answers, answer);
        } else if (command == "title") {
            SetTitle("Nullmark 50.0%");
            SendLine(answers, "titled");
        } else {
            ExitProcess(0);
        }
    }
    _exit(5);
}

// What the shell's steps found, one line each.
[[noreturn]] void Shell(int master, int slave, int reports) {
    alarm(30);
    if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(2);
    signal(SIGTTOU, SIG_IGN);  // as a shell does, to hand the terminal on
    int commands[2], answers[2];
    if (pipe(commands) != 0 || pipe(answers) != 0) _exit(2);
    pid_t job = fork();
    if (job == 0) {
        close(master);
        close(slave);
        close(commands[1]);
        close(answers[0]);
        Job(commands[0], answers[1]);
    }
    setpgid(job, job);
    close(commands[0]);
    close(answers[1]);
    auto ask = [&](const std::string& command) {
        SendLine(commands[1], command);
        std::string answer;
        return ReadLine(answers[0], answer) ? answer : std::string("no answer");
    };
    auto report = [&](const std::string& step, const std::string& what) { SendLine(reports, step + ": " + what); };
    auto jobState = [&] {
        int status = 0;
        pid_t changed = waitpid(job, &status, WNOHANG | WUNTRACED);
        if (changed == 0) return std::string("running");
        if (changed == job && WIFSTOPPED(status)) return "stopped by " + std::to_string(WSTOPSIG(status));
        return std::string("ended");
    };
    // The settings the job's change makes, once its handler had the time.
    auto settledFlags = [&](const std::string& wanted) {
        for (int i = 0; i < 200 && LocalFlags(slave) != wanted; ++i) usleep(5000);
        return LocalFlags(slave);
    };
    // Whether the title sequence reached the screen.
    auto titled = [&] {
        std::string answer = ask("title");
        bool shown = DrainScreen(master).find("\x1b]0;Nullmark 50.0%\x07") != std::string::npos;
        return answer + (shown ? " shown" : " not shown");
    };
    auto toForeground = [&] {
        tcsetpgrp(slave, job);
        kill(-job, SIGCONT);
    };

    std::string line;
    if (!ReadLine(answers[0], line)) _exit(5);
    report("background, set up", LocalFlags(slave));
    DrainScreen(master);
    WriteAll(master, "\x1b");
    report("background, poll", ask("poll"));
    report("background, title", titled());
    report("background, job", jobState());

    toForeground();
    report("foreground", settledFlags("-icanon -echo ISIG"));
    report("foreground, poll", ask("poll"));
    DrainScreen(master);
    report("foreground, title", titled());

    // Ctrl+Z as the terminal sends it, then the other two stop signals as
    // someone may send them.
    struct Stop {
        const char* name;
        int signal;
    };
    for (const Stop& stop : {Stop{"Ctrl+Z", SIGTSTP}, Stop{"SIGTTIN", SIGTTIN}, Stop{"SIGTTOU", SIGTTOU}}) {
        if (stop.signal == SIGTSTP) WriteAll(master, "\x1a");
        else kill(job, stop.signal);
        std::string state;
        for (int i = 0; i < 200 && (state = jobState()) == "running"; ++i) usleep(5000);
        report(std::string(stop.name) + ", job", state == "stopped by " + std::to_string(stop.signal) ? "stopped" : state);
        report(std::string(stop.name) + ", stopped", LocalFlags(slave));
        tcsetpgrp(slave, getpgrp());
        toForeground();
        report(std::string(stop.name) + ", continued", settledFlags("-icanon -echo ISIG"));
    }
    WriteAll(master, "q");
    report("continued, poll", ask("poll"));

    // Continued in the background (bg): the terminal stays the shell's.
    WriteAll(master, "\x1a");
    for (int i = 0; i < 200 && jobState() == "running"; ++i) usleep(5000);
    tcsetpgrp(slave, getpgrp());
    kill(-job, SIGCONT);
    usleep(50000);
    report("bg", LocalFlags(slave) + " " + jobState());

    SendLine(commands[1], "exit");
    int status = 0;
    waitpid(job, &status, 0);
    report("ended", WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status)) : "status " + std::to_string(status));
    report("after", LocalFlags(slave));
    _exit(0);
}

TEST(JobControlTest, TheTerminalIsTheJobsOnlyInTheForeground) {
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(LocalFlags(slave), "ICANON ECHO ISIG");
    int reports[2];
    ASSERT_EQ(pipe(reports), 0);
    pid_t shell = fork();
    ASSERT_GE(shell, 0);
    if (shell == 0) {
        close(reports[0]);
        Shell(master, slave, reports[1]);
    }
    close(reports[1]);
    const char* expected[] = {
        "background, set up: ICANON ECHO ISIG",  // left as it is
        "background, poll: key=none",            // the ESC waiting is not the job's
        "background, title: titled not shown",
        "background, job: running",              // no SIGTTOU, no SIGTTIN
        "foreground: -icanon -echo ISIG",
        "foreground, poll: key=escape",
        "foreground, title: titled shown",
        "Ctrl+Z, job: stopped",
        "Ctrl+Z, stopped: ICANON ECHO ISIG",
        "Ctrl+Z, continued: -icanon -echo ISIG",
        "SIGTTIN, job: stopped",
        "SIGTTIN, stopped: ICANON ECHO ISIG",
        "SIGTTIN, continued: -icanon -echo ISIG",
        "SIGTTOU, job: stopped",
        "SIGTTOU, stopped: ICANON ECHO ISIG",
        "SIGTTOU, continued: -icanon -echo ISIG",
        "continued, poll: key=other",
        "bg: ICANON ECHO ISIG running",
        "ended: exit 0",
        "after: ICANON ECHO ISIG",
    };
    std::string line;
    for (const char* step : expected) {
        ASSERT_TRUE(ReadLine(reports[0], line)) << "no report for: " << step;
        EXPECT_EQ(line, step);
    }
    int status = 0;
    waitpid(shell, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "shell status " << status;
    close(reports[0]);
    close(master);
    close(slave);
}

// Standard input on a terminal of its own: its settings are put back too.
TEST(JobControlTest, AStandardInputTerminalIsPutBackToo) {
    int master, slave, inputMaster, inputSlave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(openpty(&inputMaster, &inputSlave, nullptr, nullptr, nullptr), 0);
    struct termios before, inputBefore;
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    ASSERT_EQ(tcgetattr(inputSlave, &inputBefore), 0);
    int reports[2];
    ASSERT_EQ(pipe(reports), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(20);
        if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0 || dup2(inputSlave, STDIN_FILENO) < 0 ||
            dup2(slave, STDOUT_FILENO) < 0)
            _exit(2);
        SetUpConsole();
        SendLine(reports[1], LocalFlags(slave) + " / " + LocalFlags(STDIN_FILENO));
        ExitProcess(0);
    }
    close(reports[1]);
    std::string line;
    ASSERT_TRUE(ReadLine(reports[0], line));
    EXPECT_EQ(line, "-icanon -echo ISIG / -icanon -echo ISIG");
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    struct termios after, inputAfter;
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    ASSERT_EQ(tcgetattr(inputSlave, &inputAfter), 0);
    EXPECT_TRUE(SameSettings(before, after));
    EXPECT_TRUE(SameSettings(inputBefore, inputAfter));
    for (int fd : {reports[0], master, slave, inputMaster, inputSlave}) close(fd);
}

}  // namespace
