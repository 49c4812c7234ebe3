// The process: version, start-up information, exit, the command line, the
// error state, the control events and putting the terminal back.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "posix_internal.h"

namespace posix {
namespace {

std::u16string commandLine;
thread_local DWORD lastError = 0;
UINT errorMode = 0;

volatile PHANDLER_ROUTINE controlHandler = nullptr;

struct SignalEvent {
    int signal;
    DWORD event;
};
constexpr SignalEvent SIGNAL_EVENTS[] = {
    {SIGINT, CTRL_C_EVENT},
    {SIGQUIT, CTRL_BREAK_EVENT},
};

// Ends the process as the signal would have, with the terminal put back, so
// the parent sees the signal in the exit status.
void EndBySignal(int signal) {
    RestoreTerminalSettings();
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigaction(signal, &action, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal);
    _exit(128 + signal);
}

// SIGINT and SIGQUIT (Ctrl+C and Ctrl+\ in a terminal) are the console's
// Ctrl+C and Ctrl+Break. The program's handler asks for a clean stop; the
// process then ends by the signal once the restore is done, as it does for
// SIGTERM, so that its parent sees what ended it (130 in a shell for Ctrl+C).
void OnSignal(int signal) {
    int savedErrno = errno;
    DWORD event = CTRL_C_EVENT;
    for (const SignalEvent& entry : SIGNAL_EVENTS)
        if (entry.signal == signal) event = entry.event;
    PHANDLER_ROUTINE handler = controlHandler;
    // Without a handler, the system's default handling ends the process.
    BOOL handled = handler != nullptr ? handler(event) : FALSE;
    if (!handled) EndBySignal(signal);
    NoteStopSignal(signal);
    errno = savedErrno;
}

// An argument as a Windows command line holds it. A shell has already taken
// its quotes off, so a word that holds a blank or a tab is quoted again, by
// the rules the C runtime reads it back with (a quote as \", the backslashes
// before a quote or before the closing quote doubled): `nullmark " ."` must
// reach the program as the same text as on Windows, not as the bare "." that
// joining the words would make of it. So is an empty word, and a folder path
// that holds a quote: a path is the system's, byte for byte. Any other word
// is taken as a Windows command line holds it, its quotes the command
// line's: '"C:\"' is drive C, as "%1" of a script passes it on Windows.
bool NeedsQuotes(const std::string& argument) {
    if (argument.empty() || argument.find_first_of(" \t") != std::string::npos) return true;
    bool path = argument.compare(0, 1, "/") == 0 || argument.compare(0, 2, "./") == 0 ||
                argument.compare(0, 3, "../") == 0;
    return path && argument.find('"') != std::string::npos;
}

std::string QuotedArgument(const std::string& argument) {
    if (!NeedsQuotes(argument)) return argument;
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char byte : argument) {
        if (byte == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(byte == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += byte;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

}  // namespace

void SetCommandLineArguments(int argc, char** argv) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        std::string argument = argv[i];
        if (i == 0 && argument.find(' ') != std::string::npos) argument = "\"" + argument + "\"";
        if (i > 0) {
            line += ' ';
            argument = QuotedArgument(argument);
        }
        line += argument;
    }
    commandLine = BytesToUtf16(line.data(), line.size());
}

void InstallSignalHandling() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    action.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &action, nullptr);
    // A file-size limit would otherwise kill the process in the middle of a
    // work file and skip the restore; ignored, the write fails with EFBIG,
    // which is a full disk to the program.
    sigaction(SIGXFSZ, &action, nullptr);
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESTART;
    // A shell starts the background jobs of a script with SIGINT and SIGQUIT
    // ignored: the keys are meant for the jobs in the foreground.
    for (const SignalEvent& entry : SIGNAL_EVENTS)
        if (!IgnoredAtStart(entry.signal)) sigaction(entry.signal, &action, nullptr);
    InstallStopRequests();
    std::atexit(RestoreTerminalSettings);
}

}  // namespace posix

using namespace posix;

BOOL GetVersionExA(OSVERSIONINFOA* versionInfo) {
    if (versionInfo == nullptr || versionInfo->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA))
        return FailWith(ERROR_INVALID_PARAMETER, FALSE);
    versionInfo->dwMajorVersion = 10;
    versionInfo->dwMinorVersion = 0;
    versionInfo->dwBuildNumber = 0;
    versionInfo->dwPlatformId = VER_PLATFORM_WIN32_NT;
    versionInfo->szCSDVersion[0] = '\0';
    return TRUE;
}

void GetStartupInfoA(STARTUPINFOA* startupInfo) {
    std::memset(startupInfo, 0, sizeof *startupInfo);
    startupInfo->cb = sizeof *startupInfo;
    startupInfo->hStdInput = INVALID_HANDLE_VALUE;
    startupInfo->hStdOutput = INVALID_HANDLE_VALUE;
    startupInfo->hStdError = INVALID_HANDLE_VALUE;
}

void ExitProcess(UINT exitCode) {
    RestoreTerminalSettings();
    std::exit(static_cast<int>(exitCode & 0xFF));
}

void EndByStopSignal() {
    if (PendingStopSignal() != 0) EndBySignal(PendingStopSignal());
}

// Only ever shown to refuse a platform, which a POSIX system never is; it has
// no window to open, so it tells standard error.
int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT) {
    std::fprintf(stderr, "%s: %s\n", caption != nullptr ? caption : "Error", text != nullptr ? text : "");
    return 1;
}

HRESULT CoInitialize(LPVOID) { return S_OK; }
void CoUninitialize() {}

void Sleep(DWORD milliseconds) {
    struct timespec wait;
    wait.tv_sec = milliseconds / 1000;
    wait.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    // An interrupted sleep leaves the time still to sleep in `wait`.
    RetryInterrupted([&] { return nanosleep(&wait, &wait); });
}

// There are no system message boxes to switch off; the mode is only kept.
UINT SetErrorMode(UINT mode) {
    UINT previous = errorMode;
    errorMode = mode;
    return previous;
}

void SetLastError(DWORD code) { lastError = code; }
DWORD GetLastError() { return lastError; }

LPWSTR GetCommandLineW() { return &commandLine[0]; }

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
    controlHandler = add ? handler : nullptr;
    return TRUE;
}
