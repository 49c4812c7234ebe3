// The real program on the real POSIX layer: output bytes, closed pipes, full
// devices and the terminal it leaves behind.
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char HELP_OUTPUT[] =
    "Nullmark 20160712\r\n"
    "This program does a full wipe of the free space on a hard drive.\r\n"
    "The wipe is designed to be a simple way to make sure erased files\r\n"
    "and deleted information are really gone from the disk.\r\n"
    "Provide the drive letter to clean on the command line.\r\n"
    "Syntax: NULLMARK C\r\n";

struct ProgramRun {
    int status;
    std::string out;
    std::string err;
};

std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    return text;
}

// Runs the program with the arguments; its output and error go to pipes, or
// output to `outputFd` when one is given.
ProgramRun RunProgram(std::initializer_list<const char*> arguments, int outputFd = -1) {
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    pid_t child = fork();
    if (child == 0) {
        setsid();  // no controlling terminal: "CONIN$" fails as without a console
        dup2(outputFd >= 0 ? outputFd : out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        std::vector<const char*> argv = {NULLMARK_BINARY};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        argv.push_back(nullptr);
        execv(NULLMARK_BINARY, const_cast<char**>(argv.data()));
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    ProgramRun run;
    run.out = ReadAll(out[0]);
    run.err = ReadAll(err[0]);
    close(out[0]);
    close(err[0]);
    waitpid(child, &run.status, 0);
    return run;
}

TEST(Program, HelpIsByteExactWithCrLfAndNothingOnStandardError) {
    ProgramRun run = RunProgram({});
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_EQ(run.out, HELP_OUTPUT);
    EXPECT_EQ(run.err, "");
}

TEST(Program, UnknownDriveIsNotFound) {
    ProgramRun run = RunProgram({"q"});
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 1);
    EXPECT_EQ(run.out, "Nullmark 20160712\r\nNot found: \"Q:\\\"\r\n");
}

TEST(Program, WritingToAClosedPipeIsAFailedWriteNotADeath) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    close(out[0]);
    ProgramRun run = RunProgram({}, out[1]);
    close(out[1]);
    ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_EQ(run.err, "");
}

TEST(Program, WritingToAFullDeviceKeepsTheExitCode) {
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    ProgramRun run = RunProgram({"q"}, full);
    close(full);
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 1);
    EXPECT_EQ(run.err, "");
}

bool SameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Runs the program on a pseudo-terminal and gives its settings before and
// after; `signal` is sent once the program has changed them, when not 0.
void RunOnTerminal(std::initializer_list<const char*> arguments, int signal, termios& before, termios& after,
                   int& status, std::string& screen) {
    int master = -1;
    pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::vector<const char*> argv = {NULLMARK_BINARY};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        argv.push_back(nullptr);
        // Wait until the parent has read the settings before anything changes.
        char go;
        if (read(STDIN_FILENO, &go, 1) != 1) _exit(126);
        execv(NULLMARK_BINARY, const_cast<char**>(argv.data()));
        _exit(127);
    }
    ASSERT_EQ(tcgetattr(master, &before), 0);
    ASSERT_EQ(write(master, "\n", 1), 1);
    if (signal != 0) {
        // The program turns echo off when it opens the terminal.
        for (int i = 0; i < 400; ++i) {
            termios now;
            tcgetattr(master, &now);
            if ((now.c_lflag & ECHO) == 0) break;
            usleep(5000);
        }
        kill(child, signal);
    }
    char buffer[4096];
    for (;;) {
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        screen.append(buffer, static_cast<size_t>(n));
    }
    waitpid(child, &status, 0);
    ASSERT_EQ(tcgetattr(master, &after), 0);
    close(master);
}

TEST(Program, LeavesTheTerminalAsItFoundIt) {
    termios before{}, after{};
    int status = 0;
    std::string screen;
    RunOnTerminal({"q"}, 0, before, after, status, screen);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(SameSettings(before, after));
    EXPECT_NE(screen.find("Not found: "), std::string::npos);
}

}  // namespace
