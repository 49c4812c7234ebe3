// The layer's retry of a system call that a signal cut short.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/time.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "platform/platform.h"
#include "retry.h"

namespace {

// A call that fails as scripted, one errno per attempt, then succeeds.
struct ScriptedCall {
    std::vector<int> failures;
    size_t made = 0;
    int operator()() {
        if (made < failures.size()) {
            errno = failures[made++];
            return -1;
        }
        ++made;
        return 7;
    }
};

TEST(RetryInterrupted, MakesTheCallAgainOnlyAfterAnInterruption) {
    struct Case {
        const char* name;
        std::vector<int> failures;
        int result;
        size_t calls;
        int error;  // errno after the last call, where it failed
    };
    const Case cases[] = {
        {"done at once", {}, 7, 1, 0},
        {"interrupted twice, then done", {EINTR, EINTR}, 7, 3, 0},
        {"a real failure is not retried", {EACCES, EINTR}, -1, 1, EACCES},
        {"interrupted, then a real failure", {EINTR, ENOSPC}, -1, 2, ENOSPC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedCall call{c.failures};
        EXPECT_EQ(posix::RetryInterrupted([&] { return call(); }), c.result);
        EXPECT_EQ(call.made, c.calls);
        if (c.result == -1) {
            EXPECT_EQ(errno, c.error);
        }
    }
}

void Ignore(int) {}

// A handler without SA_RESTART, as another library may install, cuts a
// sleep short every 20 ms; the sleep still lasts as long as asked.
TEST(RetryInterrupted, ASleepCutShortBySignalsSleepsItsWholeTime) {
    struct sigaction action = {}, before = {};
    action.sa_handler = Ignore;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGALRM, &action, &before), 0);
    struct itimerval every20ms = {{0, 20000}, {0, 20000}}, off = {};
    ASSERT_EQ(setitimer(ITIMER_REAL, &every20ms, nullptr), 0);
    auto start = std::chrono::steady_clock::now();
    Sleep(300);
    auto slept = std::chrono::steady_clock::now() - start;
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &before, nullptr);
    // Without the retry the sleep ends at the first signal, after 20 ms.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(slept).count(), 290);
}

}  // namespace
