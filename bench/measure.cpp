// Runs one command and tells what it cost: wall time on the monotonic clock,
// user and system CPU time and the peak resident memory of the command and
// everything it waited for. The command runs in a session of its own, with no
// controlling terminal, so the wipe reads no keys and sets no title, and a key
// pressed during the benchmark cannot abort it.
//
//   measure -o REPORT [-C DIR] -- COMMAND [ARG...]
//
// Writes one line to the file REPORT, "WALL USER SYS MAXRSS_KIB STATUS"
// (seconds with microseconds, STATUS the exit code or 128 + signal), and exits
// 0 unless the command could not be started. The command's own output goes
// where this program's goes; DIR is its working directory. An interrupt, hang-up or termination of this
// program ends the whole command (its process group) with SIGTERM, so that
// nothing is left writing to a scratch volume that is about to be unmounted.
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

namespace {

volatile sig_atomic_t childGroup = 0;

// The child may not have called setsid yet, so it is signalled by itself as
// well as by its group.
void EndCommand(int) {
    if (childGroup <= 0) return;
    kill(-childGroup, SIGTERM);
    kill(childGroup, SIGTERM);
}

double Seconds(const timeval& tv) { return tv.tv_sec + tv.tv_usec / 1e6; }

double Now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    const char* dir = nullptr;
    const char* reportPath = nullptr;
    int first = 1;
    while (first + 1 < argc && argv[first][0] == '-' && argv[first][1] != '-') {
        if (std::strcmp(argv[first], "-C") == 0) dir = argv[first + 1];
        else if (std::strcmp(argv[first], "-o") == 0) reportPath = argv[first + 1];
        else break;
        first += 2;
    }
    if (first < argc && std::strcmp(argv[first], "--") == 0) ++first;
    if (first >= argc || reportPath == nullptr) {
        std::fprintf(stderr, "usage: measure -o REPORT [-C DIR] -- COMMAND [ARG...]\n");
        return 2;
    }
    FILE* report = std::fopen(reportPath, "w");
    if (report == nullptr) {
        std::fprintf(stderr, "measure: %s: %s\n", reportPath, std::strerror(errno));
        return 2;
    }

    double start = Now();
    pid_t child = fork();
    if (child < 0) {
        std::fprintf(stderr, "measure: fork: %s\n", std::strerror(errno));
        return 2;
    }
    if (child == 0) {
        std::fclose(report);
        setsid();
        if (dir != nullptr && chdir(dir) != 0) {
            std::fprintf(stderr, "measure: %s: %s\n", dir, std::strerror(errno));
            _exit(127);
        }
        execvp(argv[first], argv + first);
        std::fprintf(stderr, "measure: %s: %s\n", argv[first], std::strerror(errno));
        _exit(127);
    }
    childGroup = child;
    struct sigaction action {};
    action.sa_handler = EndCommand;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);

    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::fprintf(stderr, "measure: wait4: %s\n", std::strerror(errno));
            return 2;
        }
    }
    double wall = Now() - start;
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::fprintf(report, "%.6f %.6f %.6f %ld %d\n", wall, Seconds(usage.ru_utime), Seconds(usage.ru_stime),
                 usage.ru_maxrss, code);
    return std::fclose(report) == 0 ? 0 : 2;
}
