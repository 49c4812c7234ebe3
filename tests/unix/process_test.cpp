// The native process: its start (standard descriptors, ignored signals, stop
// signals, job control) and its ends, each in a child process of its own.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/process.h"
#include "unix/terminal_child.h"

namespace {

using namespace unix_test;

// What ended a child: "exit N" or "signal N".
std::string Ending(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// Runs `body` in a child with no terminal (a session of its own) and waits
// for it; the child's own EndProcess ends it, or exit 9 where it returns.
template <typename Body>
std::string RunChild(Body body) {
    pid_t child = fork();
    if (child < 0) return "no child";
    if (child == 0) {
        alarm(20);
        setsid();
        // SIGQUIT's end would write a core file.
        struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        body();
        _exit(9);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return Ending(status);
}

// --- Stop signals and the ends ------------------------------------------------

struct EndCase {
    const char* name;
    std::vector<int> ignoredAtStart;
    std::vector<int> sent;  // to the process, after its start, in this order
    bool atOnce;            // EndProcessAtOnce in place of EndProcess
    int32_t exitCode;
    bool byStopSignal;
    bool asked;             // what StopWasAsked answers before the end
    std::string ending;
};

std::string EndCaseName(const testing::TestParamInfo<EndCase>& info) { return info.param.name; }
void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class ProcessEndTest : public testing::TestWithParam<EndCase> {};

TEST_P(ProcessEndTest, EndsAsTheStopAndTheCodeSay) {
    const EndCase& c = GetParam();
    int asked[2];
    ASSERT_EQ(pipe(asked), 0);
    std::string ending = RunChild([&] {
        for (int signal : c.ignoredAtStart) ::signal(signal, SIG_IGN);
        StartProcess(0, nullptr);
        for (int signal : c.sent) kill(getpid(), signal);
        SendLine(asked[1], StopWasAsked() ? "asked" : "not asked");
        if (c.atOnce) EndProcessAtOnce();
        EndProcess(c.exitCode, c.byStopSignal);
    });
    close(asked[1]);
    std::string line;
    ASSERT_TRUE(ReadLine(asked[0], line));
    close(asked[0]);
    EXPECT_EQ(line, c.asked ? "asked" : "not asked");
    EXPECT_EQ(ending, c.ending);
}

const std::string EXIT_DONE = "exit 0";

INSTANTIATE_TEST_SUITE_P(
    Signals, ProcessEndTest,
    testing::Values(
        EndCase{"NoStopEndsWithTheCode", {}, {}, false, 0, true, false, EXIT_DONE},
        EndCase{"NoStopEndsWithAFailureCode", {}, {}, false, 3, false, false, "exit 3"},
        EndCase{"CodeIsTakenAsOneByte", {}, {}, false, 256 + 7, false, false, "exit 7"},
        EndCase{"SigtermEndsByItself", {}, {SIGTERM}, false, 0, true, true, "signal " + std::to_string(SIGTERM)},
        EndCase{"SighupEndsByItself", {}, {SIGHUP}, false, 7, true, true, "signal " + std::to_string(SIGHUP)},
        EndCase{"SigintEndsByItself", {}, {SIGINT}, false, 0, true, true, "signal " + std::to_string(SIGINT)},
        EndCase{"SigquitEndsByItself", {}, {SIGQUIT}, false, 0, true, true, "signal " + std::to_string(SIGQUIT)},
        EndCase{"TheFirstOfTwoStopsEndsIt", {}, {SIGHUP, SIGTERM}, false, 0, true, true,
                "signal " + std::to_string(SIGHUP)},
        EndCase{"AFailureCodeOutweighsTheStop", {}, {SIGTERM}, false, 3, false, true, "exit 3"},
        EndCase{"IgnoredAtStartStaysIgnored", {SIGHUP, SIGINT}, {SIGHUP, SIGINT}, false, 0, true, false, EXIT_DONE},
        EndCase{"AtOnceIs255", {}, {}, true, 0, false, false, "exit 255"},
        EndCase{"AtOnceIs255EvenAfterAStop", {}, {SIGTERM}, true, 0, false, true, "exit 255"}),
    EndCaseName);

// --- What the start sets up ----------------------------------------------------

// A process started with 0, 1 and 2 closed: each is /dev/null after the
// start, so no file the run opens takes their numbers.
TEST(ProcessStartTest, ClosedStandardDescriptorsAreOpenedOnDevNull) {
    struct stat null;
    ASSERT_EQ(stat("/dev/null", &null), 0);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    // Above the standard numbers, so that closing them leaves it open.
    int reportFd = fcntl(report[1], F_DUPFD, 10);
    ASSERT_GE(reportFd, 10);
    std::string ending = RunChild([&] {
        for (int fd = 0; fd <= 2; ++fd) close(fd);
        StartProcess(0, nullptr);
        std::string line;
        for (int fd = 0; fd <= 2; ++fd) {
            struct stat info;
            bool isNull = fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == null.st_rdev;
            int mode = fcntl(fd, F_GETFL) & O_ACCMODE;
            line += std::to_string(fd) + (isNull ? ":null" : ":other") + (mode == O_RDONLY ? "r " : "w ");
        }
        int file = open("/dev/zero", O_RDONLY);
        SendLine(reportFd, line + (file > STDERR_FILENO ? "file above" : "file in a standard number"));
        EndProcess(0, false);
    });
    close(report[1]);
    close(reportFd);
    std::string line;
    ASSERT_TRUE(ReadLine(report[0], line));
    close(report[0]);
    EXPECT_EQ(line, "0:nullr 1:nullw 2:nullw file above");
    EXPECT_EQ(ending, EXIT_DONE);
}

struct ArgumentsCase {
    const char* name;
    std::vector<std::string> words;  // after the program's name
};

std::string ArgumentsCaseName(const testing::TestParamInfo<ArgumentsCase>& info) { return info.param.name; }
void PrintTo(const ArgumentsCase& c, std::ostream* out) { *out << c.name; }

class ProcessArgumentsTest : public testing::TestWithParam<ArgumentsCase> {};

// The words as argv gives them, byte for byte: no quote, blank or backslash
// is read again, and no byte is changed.
TEST_P(ProcessArgumentsTest, AreTheWordsAsGiven) {
    const ArgumentsCase& c = GetParam();
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    std::string ending = RunChild([&] {
        std::vector<char*> argv = {const_cast<char*>("nullmark")};
        for (const std::string& word : c.words) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        ProcessStart start = StartProcess(static_cast<int>(c.words.size() + 1), argv.data());
        std::string line = std::to_string(start.arguments.size());
        for (const std::string& word : start.arguments) line += "|" + word;
        SendLine(report[1], line + (start.commandLine.empty() ? "" : " and a command line"));
        EndProcess(0, false);
    });
    close(report[1]);
    std::string line;
    ASSERT_TRUE(ReadLine(report[0], line));
    close(report[0]);
    std::string expected = std::to_string(c.words.size());
    for (const std::string& word : c.words) expected += "|" + word;
    EXPECT_EQ(line, expected);
    EXPECT_EQ(ending, EXIT_DONE);
}

INSTANTIATE_TEST_SUITE_P(
    Words, ProcessArgumentsTest,
    testing::Values(ArgumentsCase{"None", {}},
                    ArgumentsCase{"OneFolder", {"/mnt/x"}},
                    ArgumentsCase{"Two", {"cache", "more"}},
                    ArgumentsCase{"BlanksQuotesAndBackslashes", {" .", "\"a b\"", "C:\\", "a\\\"b", ""}},
                    ArgumentsCase{"BytesThatAreNoUtf8", {"caf\xe9", "\xff\xfe"}}),
    ArgumentsCaseName);

// A closed pipe and a file-size limit make writes fail; neither ends the run.
TEST(ProcessStartTest, AClosedPipeAndASizeLimitFailWritesNotTheProcess) {
    char folder[] = "/tmp/nullmark-unix-test.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string path = std::string(folder) + "/limited";
    std::string ending = RunChild([&] {
        int out[2];
        if (pipe(out) != 0) _exit(2);
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        struct rlimit limit = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        StartProcess(0, nullptr);
        WriteOutput(Stream::Lines, "line\n", 5);
        int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        std::string block(8192, '\0');
        ssize_t written = write(file, block.data(), block.size());
        ssize_t beyond = write(file, block.data(), block.size());
        if (written != 4096 || beyond != -1 || errno != EFBIG) _exit(8);
        EndProcess(0, false);
    });
    unlink(path.c_str());
    rmdir(folder);
    EXPECT_EQ(ending, EXIT_DONE);
}

// --- The terminal at the ends --------------------------------------------------

struct TerminalEndCase {
    const char* name;
    bool atOnce;
    int signal;  // sent by the test once the terminal is taken, or 0
    std::string ending;
};

std::string TerminalEndCaseName(const testing::TestParamInfo<TerminalEndCase>& info) { return info.param.name; }
void PrintTo(const TerminalEndCase& c, std::ostream* out) { *out << c.name; }

class TerminalEndTest : public testing::TestWithParam<TerminalEndCase> {};

// The settings the program takes while it runs, and the terminal as it was
// after every end.
TEST_P(TerminalEndTest, PutsTheTerminalBack) {
    const TerminalEndCase& c = GetParam();
    TerminalChild terminal;
    terminal.Start([&] {
        struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        StartProcess(0, nullptr);
        terminal.Report(TerminalFlags(STDIN_FILENO));
        terminal.AwaitGo();
        // The terminal hands the key's signal on in a moment of its own.
        Clock::time_point start = Clock::now();
        while (c.signal != 0 && !StopWasAsked() && MillisecondsSince(start) < 5000) usleep(1000);
        if (c.atOnce) EndProcessAtOnce();
        EndProcess(0, true);
    });
    EXPECT_EQ(terminal.NextReport(), "-icanon -echo ISIG -ixon min=0 time=0");
    if (c.signal != 0) {
        terminal.Type(c.signal == SIGINT ? "\x03" : "\x1c");
    }
    terminal.Go();
    EXPECT_EQ(Ending(terminal.Wait()), c.ending);
    struct termios after;
    ASSERT_EQ(tcgetattr(terminal.slave, &after), 0);
    EXPECT_TRUE(SameSettings(terminal.before, after));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, TerminalEndTest,
    testing::Values(TerminalEndCase{"Done", false, 0, EXIT_DONE},
                    TerminalEndCase{"CtrlC", false, SIGINT, "signal " + std::to_string(SIGINT)},
                    TerminalEndCase{"CtrlBackslash", false, SIGQUIT, "signal " + std::to_string(SIGQUIT)},
                    TerminalEndCase{"AtOnce", true, 0, "exit 255"}),
    TerminalEndCaseName);

// --- Job control: a small shell and its one job, on a pty of their own ---
//
// The test process cannot be in the pty's session, so a child plays the shell:
// it leads the session, gives the terminal to the job and takes it back, and
// reports what it sees, one line per step, to the test.

// The job: starts the process in a process group of its own, then does what
// the shell asks and answers.
[[noreturn]] void Job(int commands, int answers) {
    alarm(20);
    setpgid(0, 0);
    signal(SIGTTOU, SIG_DFL);  // the shell ignores it; a job starts without that
    // Output to a pipe would make the job one program of a pipeline.
    int null = open("/dev/null", O_RDWR);
    if (null < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(null, STDOUT_FILENO) < 0) _exit(2);
    StartProcess(0, nullptr);
    SendLine(answers, "ready");
    std::string command;
    while (ReadLine(commands, command)) {
        if (command == "poll") {
            SendLine(answers, std::string("key=") + KeyName(PollUntil(300)));
        } else if (command == "title") {
            SetTitle("Nullmark 50.0%");
            SendLine(answers, "titled");
        } else {
            EndProcess(0, false);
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
    const std::string held = "-icanon -echo ISIG";

    std::string line;
    if (!ReadLine(answers[0], line)) _exit(5);
    report("background, set up", LocalFlags(slave));
    DrainScreen(master);
    WriteAll(master, "\x1b");
    report("background, poll", ask("poll"));
    report("background, title", titled());
    report("background, job", jobState());

    toForeground();
    report("foreground", settledFlags(held));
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
        report(std::string(stop.name) + ", job",
               state == "stopped by " + std::to_string(stop.signal) ? "stopped" : state);
        report(std::string(stop.name) + ", stopped", LocalFlags(slave));
        tcsetpgrp(slave, getpgrp());
        toForeground();
        report(std::string(stop.name) + ", continued", settledFlags(held));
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
    report("ended", Ending(status));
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
        "background, poll: key=None",            // the ESC waiting is not the job's
        "background, title: titled not shown",
        "background, job: running",              // no SIGTTOU, no SIGTTIN
        "foreground: -icanon -echo ISIG",
        "foreground, poll: key=Escape",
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
        "continued, poll: key=Other",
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

}  // namespace
