// A child process on a pseudo-terminal of its own, whose master side stands
// for the keyboard and the screen: the child leads a session with the
// terminal as its controlling terminal, standard input and standard output,
// as a run in a terminal has them. It reports to the test one line at a time
// and waits for the test's word where the test types between two steps.
#pragma once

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
#include <cstring>
#include <string>
#include <thread>

#include "platform/console.h"

namespace unix_test {

using Clock = std::chrono::steady_clock;

inline int64_t MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A line from the descriptor; false after ten seconds without one.
inline bool ReadLine(int fd, std::string& line) {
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

inline void SendLine(int fd, const std::string& line) {
    std::string text = line + "\n";
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(3);
}

// The local flags the program changes, as a line.
inline std::string LocalFlags(int fd) {
    struct termios settings;
    if (tcgetattr(fd, &settings) != 0) return "none";
    std::string flags;
    flags += (settings.c_lflag & ICANON) ? "ICANON " : "-icanon ";
    flags += (settings.c_lflag & ECHO) ? "ECHO " : "-echo ";
    flags += (settings.c_lflag & ISIG) ? "ISIG" : "-isig";
    return flags;
}

// Every setting the program changes, as a line: the local flags, flow
// control and the read timing.
inline std::string TerminalFlags(int fd) {
    struct termios settings;
    if (tcgetattr(fd, &settings) != 0) return "none";
    std::string flags = LocalFlags(fd);
    flags += (settings.c_iflag & IXON) ? " IXON" : " -ixon";
    if ((settings.c_lflag & ICANON) == 0)
        flags += " min=" + std::to_string(settings.c_cc[VMIN]) + " time=" + std::to_string(settings.c_cc[VTIME]);
    return flags;
}

inline void WriteAll(int fd, const std::string& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

inline bool SameSettings(const struct termios& a, const struct termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The first key a poll finds within the time, None when there was none.
inline Key PollUntil(int milliseconds) {
    Clock::time_point start = Clock::now();
    for (;;) {
        Key key = PollKey();
        if (key != Key::None || MillisecondsSince(start) >= milliseconds) return key;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

inline const char* KeyName(Key key) {
    switch (key) {
    case Key::None: return "None";
    case Key::Escape: return "Escape";
    case Key::Stop: return "Stop";
    case Key::Other: return "Other";
    }
    return "?";
}

// Everything the screen has shown until it is quiet for 100 ms.
inline std::string DrainScreen(int master) {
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

class TerminalChild {
public:
    // `localFlagsOff` are cleared on the terminal before the child starts;
    // with `outputToPipe` the child's standard output is a pipe, as in
    // `nullmark DIR | less`.
    explicit TerminalChild(tcflag_t localFlagsOff = 0) {
        EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(tcgetattr(slave, &before), 0);
        if (localFlagsOff != 0) {
            before.c_lflag &= ~localFlagsOff;
            EXPECT_EQ(tcsetattr(slave, TCSANOW, &before), 0);
        }
        EXPECT_EQ(pipe(reports_), 0);
        EXPECT_EQ(pipe(go_), 0);
        EXPECT_EQ(pipe(output_), 0);
    }
    ~TerminalChild() {
        for (int fd : {master, slave, reports_[0], reports_[1], go_[0], go_[1], output_[0], output_[1]})
            if (fd >= 0) close(fd);
    }

    // Runs `body` in the child, which ends by its own EndProcess, or with
    // exit code 9 where it returns.
    template <typename Body>
    void Start(Body body, bool outputToPipe = false) {
        child_ = fork();
        ASSERT_GE(child_, 0);
        if (child_ == 0) {
            alarm(20);
            if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0 || dup2(slave, STDIN_FILENO) < 0 ||
                dup2(outputToPipe ? output_[1] : slave, STDOUT_FILENO) < 0)
                _exit(2);
            for (int fd : {master, slave, reports_[0], go_[1], output_[0], output_[1]}) close(fd);
            body();
            _exit(9);
        }
        for (int* fd : {&reports_[1], &go_[0], &output_[1]}) {
            close(*fd);
            *fd = -1;
        }
    }

    // In the child.
    void Report(const std::string& line) { SendLine(reports_[1], line); }
    void AwaitGo() {
        std::string line;
        if (!ReadLine(go_[0], line)) _exit(5);
    }

    // In the test.
    std::string NextReport() {
        std::string line;
        return ReadLine(reports_[0], line) ? line : "no report";
    }
    void Type(const std::string& bytes) { WriteAll(master, bytes); }
    void Go() { SendLine(go_[1], "go"); }
    int Wait() {
        int status = 0;
        EXPECT_EQ(waitpid(child_, &status, 0), child_);
        return status;
    }
    int outputReader() const { return output_[0]; }

    int master = -1;
    int slave = -1;
    struct termios before {};

private:
    pid_t child_ = -1;
    int reports_[2] = {-1, -1};
    int go_[2] = {-1, -1};
    int output_[2] = {-1, -1};
};

}  // namespace unix_test
