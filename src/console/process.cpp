// What runs before and after the wipe, and every way the process ends.
#include "console/process.h"

#include <new>

#include "console/code_page.h"
#include "driver/wipe.h"
#include "files/files.h"
#include "text/text.h"

ConsoleHandles consoleHandles = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE,
                                 INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};

namespace {

constexpr char PLATFORM_REFUSAL_TEXT[] = "Win98 No Support";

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
    return answered && versionInfo.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

bool CursorIsUsable(HANDLE console) {
    CONSOLE_CURSOR_INFO cursor = {};
    return GetConsoleCursorInfo(console, &cursor) && cursor.dwSize != 0;
}

// Text operations allocate; when even a small text cannot be had, the
// process ends as a start-up storage failure does.
int32_t RunWipeMain() {
    try {
        return WipeMain();
    } catch (const std::bad_alloc&) {
        FatalExit();
    }
}

}  // namespace

void ProcessEntry() {
    if (!RunsOnNtFamily()) {
        MessageBoxA(nullptr, PLATFORM_REFUSAL_TEXT, nullptr, PLATFORM_REFUSAL_BOX);
        ExitProcess(EXIT_FATAL);
    }
    SetUpConsole();
    UseAnsiCodePageForOutput();

    STARTUPINFOA startupInfo = {};
    startupInfo.cb = sizeof startupInfo;
    GetStartupInfoA(&startupInfo);
    if (startupInfo.dwFlags & STARTF_USESTDHANDLES) {
        consoleHandles.stdError = startupInfo.hStdError;
        consoleHandles.stdInput = startupInfo.hStdInput;
        consoleHandles.stdOutput = startupInfo.hStdOutput;
    }

    ReadCommandLine();
    CoInitialize(nullptr);

    int32_t exitCode = RunWipeMain();

    if (consoleHandles.consoleInput != INVALID_HANDLE_VALUE) CloseHandle(consoleHandles.consoleInput);
    CoUninitialize();
    PutBackConsoleCodePage();
    ExitProcess(static_cast<UINT>(exitCode));
}

void SetUpConsole() {
    consoleHandles.stdError = GetStdHandle(STD_ERROR_HANDLE);
    consoleHandles.consoleOutput = consoleHandles.stdError;
    consoleHandles.stdInput = GetStdHandle(STD_INPUT_HANDLE);
    consoleHandles.stdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    consoleHandles.consoleInput =
        CreateFileW(WidePtr(u"CONIN$"), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);

    DWORD mode = 0;
    if (GetConsoleMode(consoleHandles.stdOutput, &mode)) consoleHandles.consoleOutput = consoleHandles.stdOutput;
    SetConsoleMode(consoleHandles.consoleOutput, CONSOLE_OUTPUT_MODE);
    // With processed input off, Ctrl+C reaches the program as the key of
    // character 3 instead of a signal; the driver ignores it.
    SetConsoleMode(consoleHandles.stdInput, CONSOLE_INPUT_MODE);
    SetConsoleCtrlHandler(ConsoleControlHandler, TRUE);

    // Some consoles hand a process a cursor of size 0, which is invisible.
    if (!CursorIsUsable(consoleHandles.consoleOutput) && !CursorIsUsable(consoleHandles.stdOutput)) {
        CONSOLE_CURSOR_INFO cursor = {REPAIRED_CURSOR_SIZE, TRUE};
        SetConsoleCursorInfo(consoleHandles.consoleOutput, &cursor);
    }
}

// Called by the system on a thread of its own; it touches no state. Escape is
// the only orderly way to stop a wipe, so Ctrl+C and Ctrl+Break are ignored.
// Closing the window ends the process after the handler returns; log-off and
// shut-down are left to the system's default handling.
BOOL WINAPI ConsoleControlHandler(DWORD controlType) {
    switch (controlType) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        return TRUE;
    default:
        return FALSE;
    }
}

// Ends at once, with none of the shut-down steps; only the console, which
// is the user's, gets its code page back.
void FatalExit() {
    PutBackConsoleCodePage();
    ExitProcess(EXIT_FATAL);
}
