// The Linux executable as a user runs it: its lines and streams, closed
// pipes, full devices and the terminal it leaves behind.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/exit_codes.h"

namespace {

constexpr char BANNER[] = "Nullmark 20160712\n";
constexpr char HELP[] =
    "Nullmark 20160712\n"
    "Wipes the free space of the file system that holds FOLDER: fills it with\n"
    "files of zeros, then deletes them, so that what deleted files held is gone\n"
    "from the disk. Nothing else on the disk is touched.\n"
    "Usage: nullmark FOLDER\n"
    "       nullmark --help | --version\n";
constexpr char USAGE[] = "Usage: nullmark FOLDER\n";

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
// output to `outputFd` when one is given. It starts in `directory` when one
// is given.
ProgramRun RunProgram(std::initializer_list<const char*> arguments, int outputFd = -1,
                      const char* directory = nullptr) {
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    pid_t child = fork();
    if (child == 0) {
        setsid();  // no controlling terminal: no keys, no title
        if (directory != nullptr && chdir(directory) != 0) _exit(126);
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

TEST(Program, HelpIsByteExactWithLfAndNothingOnStandardError) {
    ProgramRun run = RunProgram({"--help"});
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), EXIT_DONE);
    EXPECT_EQ(run.out, HELP);
    EXPECT_EQ(run.err, "");
}

TEST(Program, NoArgumentIsAUsageErrorOnStandardError) {
    ProgramRun run = RunProgram({});
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), EXIT_USAGE);
    EXPECT_EQ(run.out, BANNER);
    EXPECT_EQ(run.err, USAGE);
}

// A drive letter is a folder's name like any other, here a missing one.
TEST(Program, ADriveLetterIsAFolderNameNotFound) {
    ProgramRun run = RunProgram({"q"}, -1, "/");
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), EXIT_FOLDER_NOT_FOUND);
    EXPECT_EQ(run.out, BANNER);
    EXPECT_EQ(run.err, "Not found: \"/q/\"\n");
}

TEST(Program, WritingToAClosedPipeIsAFailedWriteNotADeath) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    close(out[0]);
    ProgramRun run = RunProgram({"--help"}, out[1]);
    close(out[1]);
    ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
    EXPECT_EQ(WEXITSTATUS(run.status), EXIT_DONE);
    EXPECT_EQ(run.err, "");
}

TEST(Program, WritingToAFullDeviceKeepsTheExitCode) {
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    ProgramRun run = RunProgram({"/no/such"}, full);
    close(full);
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), EXIT_FOLDER_NOT_FOUND);
    EXPECT_EQ(run.err, "Not found: \"/no/such/\"\n");
}

bool SameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Runs the program on a pseudo-terminal and gives its settings before and
// after; `signal` is sent once the program has changed them, when not 0.
//
// The parent keeps the terminal's own side open for the whole run: once the
// last holder of that side closes it, a read of the other side may end with
// EIO before the kernel has handed over the program's last output, which a
// loaded machine shows as a lost line.
void RunOnTerminal(std::initializer_list<const char*> arguments, int signal, termios& before, termios& after,
                   int& status, std::string& screen) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(master);
        if (login_tty(slave) != 0) _exit(125);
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
    // Read while the program runs; once it has ended, until the terminal has
    // had nothing more to give for a while.
    char buffer[4096];
    bool ended = false;
    for (int quiet = 0; quiet < 10;) {
        pollfd ready = {master, POLLIN, 0};
        if (poll(&ready, 1, 50) > 0 && (ready.revents & POLLIN)) {
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) {
                screen.append(buffer, static_cast<size_t>(n));
                quiet = 0;
                continue;
            }
        }
        if (!ended) ended = waitpid(child, &status, WNOHANG) == child;
        if (ended) ++quiet;
    }
    ASSERT_EQ(tcgetattr(master, &after), 0);
    close(slave);
    close(master);
}

TEST(Program, LeavesTheTerminalAsItFoundIt) {
    termios before{}, after{};
    int status = 0;
    std::string screen;
    RunOnTerminal({"/no/such"}, 0, before, after, status, screen);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), EXIT_FOLDER_NOT_FOUND);
    EXPECT_TRUE(SameSettings(before, after));
    EXPECT_NE(screen.find("Not found: "), std::string::npos);
}

// Whether CI runs these tests: there no test may be skipped.
bool UnderCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0' && std::strcmp(ci, "false") != 0 && std::strcmp(ci, "0") != 0;
}

// The tests that mount a scratch volume need root. Without it they are
// skipped, which ctest reports (and scripts/test.sh counts as a failure where
// every test can run), and under CI they fail.
#define NEED_ROOT_TO_MOUNT()                                                   \
    do {                                                                       \
        if (geteuid() != 0) {                                                  \
            if (UnderCi()) FAIL() << "mounting a scratch tmpfs needs root";    \
            GTEST_SKIP() << "mounting a scratch tmpfs needs root";             \
        }                                                                      \
    } while (0)

// A tmpfs of its own, mounted for one test and gone after it.
class ScratchTmpfs {
public:
    explicit ScratchTmpfs(const char* size) {
        char pattern[] = "/tmp/nullmark-scratch.XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        path_ = pattern;
        std::string command = "mount -t tmpfs -o size=" + std::string(size) + " nullmark-test " + path_;
        mounted_ = std::system(command.c_str()) == 0 && std::system(("mountpoint -q " + path_).c_str()) == 0;
    }
    ~ScratchTmpfs() {
        if (mounted_ && std::system(("umount " + path_).c_str()) != 0)
            std::fprintf(stderr, "could not unmount %s\n", path_.c_str());
        if (!path_.empty()) rmdir(path_.c_str());
    }
    bool mounted() const { return mounted_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool mounted_ = false;
};

std::string FreeSpaceFigure(const std::string& line) {
    const std::string prefix = " Free space ";
    size_t start = line.find(prefix);
    if (start == std::string::npos) return "";
    start += prefix.size();
    return line.substr(start, line.find(" bytes", start) - start);
}

TEST(Program, FillsAndFreesARealVolume) {
    NEED_ROOT_TO_MOUNT();
    ScratchTmpfs volume("24m");
    // Only ever run the wipe on a volume that is really mounted for this test.
    ASSERT_TRUE(volume.mounted()) << "no scratch tmpfs at " << volume.path();
    std::string keep = volume.path() + "/keep.txt";
    FILE* file = std::fopen(keep.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("left alone", file);
    std::fclose(file);

    ProgramRun run = RunProgram({"."}, -1, volume.path().c_str());
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), EXIT_DONE);
    EXPECT_EQ(run.err, "");
    const std::string folder = volume.path() + "/";
    EXPECT_NE(run.out.find("Size of " + folder + " 25,165,824 bytes\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Writing " + folder + "00000001.NM! .........."), std::string::npos);
    EXPECT_NE(run.out.find(".......... Free space 0 bytes\nRestoring free space ."), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find('\r'), std::string::npos) << "a CR in the Linux build's output";
    // The last line gives back what the first free-space line showed.
    std::string first = run.out.substr(run.out.find(" Free space "));
    std::string last = run.out.substr(run.out.rfind(" Free space "));
    EXPECT_EQ(FreeSpaceFigure(first), FreeSpaceFigure(last));
    EXPECT_NE(FreeSpaceFigure(first), "0");

    // The folder is as it was: only the file that was there before.
    std::string listing;
    FILE* ls = popen(("ls -A " + volume.path()).c_str(), "r");
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, ls) != nullptr) listing += buffer;
    pclose(ls);
    EXPECT_EQ(listing, "keep.txt\n");
    file = std::fopen(keep.c_str(), "r");
    ASSERT_NE(file, nullptr);
    char content[32] = {};
    EXPECT_EQ(std::fread(content, 1, sizeof content, file), 10u);
    std::fclose(file);
    EXPECT_STREQ(content, "left alone");
}

TEST(Program, AFileSizeLimitEndsWritesNotTheProcess) {
    NEED_ROOT_TO_MOUNT();
    ScratchTmpfs volume("8m");
    ASSERT_TRUE(volume.mounted());
    pid_t child = fork();
    if (child == 0) {
        struct rlimit limit = {1 << 20, 1 << 20};
        setrlimit(RLIMIT_FSIZE, &limit);
        if (chdir(volume.path().c_str()) != 0) _exit(126);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        execl(NULLMARK_BINARY, NULLMARK_BINARY, ".", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), EXIT_DONE);
    EXPECT_EQ(std::system(("test -z \"$(ls -A " + volume.path() + ")\"").c_str()), 0) << "work files left";
}

TEST(Program, AReadOnlyVolumeEndsPromptlyWithExitCode3) {
    NEED_ROOT_TO_MOUNT();
    ScratchTmpfs volume("8m");
    ASSERT_TRUE(volume.mounted());
    ASSERT_EQ(std::system(("mount -o remount,ro " + volume.path()).c_str()), 0);
    ProgramRun run = RunProgram({volume.path().c_str()});
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), EXIT_NOT_WIPED);
    size_t progressLines = 0;
    for (size_t at = run.out.find("Writing "); at != std::string::npos; at = run.out.find("Writing ", at + 1))
        ++progressLines;
    // Not one work file could be made: no line for one.
    EXPECT_EQ(progressLines, 0u);
    EXPECT_EQ(run.err, "Error: Could not write work files in \"" + volume.path() + "/\".\n");
}

}  // namespace
