// The process's start and its ends on Windows.
#include "platform/process.h"

#include "platform/win32/code_page.h"
#include "platform/win32/console_handles.h"
#include "platform/win32/guard.h"

namespace {

constexpr char PLATFORM_REFUSAL_TEXT[] = "Win98 No Support";
// Five DWORDs and 128 chars: 5 * 4 + 128 = 148 bytes. GetVersionExA fails unless the size field
// holds a size it knows.
constexpr DWORD VERSION_INFO_SIZE = 148;
constexpr UINT PLATFORM_REFUSAL_BOX = MB_OK | MB_TASKMODAL | MB_SETFOREGROUND;
static_assert(PLATFORM_REFUSAL_BOX == 0x12000, "one OK button, no icon, task-modal, foreground");

bool RunsOnNtFamily() {
    OSVERSIONINFOA versionInfo = {};
    versionInfo.dwOSVersionInfoSize = VERSION_INFO_SIZE;
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    BOOL answered = GetVersionExA(&versionInfo);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    // A query that fails counts as not NT, so StartProcess then refuses to run.
    return answered && versionInfo.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

// A parent that hands the process its own standard handles (a pipe, a
// file) is answered with those, in place of the console's.
void TakeStartupHandles() {
    STARTUPINFOA startupInfo = {};
    startupInfo.cb = sizeof startupInfo;
    GetStartupInfoA(&startupInfo);
    // Without this flag the three handle fields name no standard handles, so consoleHandles stays
    // as it was.
    if (startupInfo.dwFlags & STARTF_USESTDHANDLES) {
        consoleHandles.stdError = startupInfo.hStdError;
        consoleHandles.stdInput = startupInfo.hStdInput;
        consoleHandles.stdOutput = startupInfo.hStdOutput;
    }
}

std::u16string ReadCommandLine() {
    auto line = GuardedSystemCall([] { return GetCommandLineW(); }, nullptr);
    // A failed call gives an empty text, since a string must not be built from a null pointer.
    return line.failed ? std::u16string() : std::u16string(Utf16Ptr(line.value));
}

}  // namespace

ProcessStart StartProcess(int argumentCount, char** arguments) {
    PrepareProcess(argumentCount, arguments);
    // Checked before the console is touched: ExitProcess does not return, and this way out puts
    // nothing back.
    if (!RunsOnNtFamily()) {
        MessageBoxA(nullptr, PLATFORM_REFUSAL_TEXT, nullptr, PLATFORM_REFUSAL_BOX);
        ExitProcess(static_cast<UINT>(EXIT_FATAL));
    }
    SetUpConsole();
    UseAnsiCodePageForOutput();
    TakeStartupHandles();
    ProcessStart start;
    start.commandLine = ReadCommandLine();
    CoInitialize(nullptr);
    return start;
}

void EndProcess(int32_t exitCode, bool byStopSignal) {
    if (consoleHandles.consoleInput != INVALID_HANDLE_VALUE) CloseHandle(consoleHandles.consoleInput);
    CoUninitialize();
    PutBackConsoleCodePage();
    // Returns when no signal asked for the stop, and always on Windows; the exit code below then
    // counts. The code page goes back first, as a signal would end the process here.
    if (byStopSignal) EndByStopSignal();
    ExitProcess(static_cast<UINT>(exitCode));
}

// The short way out: it skips the handle and COM clean-up, but still restores the code page, which
// belongs to the console and would outlive the process.
void EndProcessAtOnce() {
    PutBackConsoleCodePage();
    ExitProcess(static_cast<UINT>(EXIT_FATAL));
}
