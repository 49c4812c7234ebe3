// The console's handles, their set-up at start-up and the control handler.
#include "platform/win32/console_handles.h"

#include <atomic>

#include "platform/console.h"

ConsoleHandles consoleHandles = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE,
                                 INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};

namespace {

// Set by the control handler on a thread of its own (on Linux, in a signal
// handler), read by the key poll of the fill.
std::atomic<bool> consoleStopAsked{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler on Linux");

bool CursorIsUsable(HANDLE console) {
    CONSOLE_CURSOR_INFO cursor = {};
    return GetConsoleCursorInfo(console, &cursor) && cursor.dwSize != 0;
}

}  // namespace

void SetUpConsole() {
    // No stop was asked of a console that had no handler yet.
    consoleStopAsked.store(false);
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
    // character 3 instead of a control event; the key poll stops the fill
    // for it as the control handler does for the event.
    SetConsoleMode(consoleHandles.stdInput, CONSOLE_INPUT_MODE);
    SetConsoleCtrlHandler(ConsoleControlHandler, TRUE);

    // Some consoles hand a process a cursor of size 0, which is invisible.
    if (!CursorIsUsable(consoleHandles.consoleOutput) && !CursorIsUsable(consoleHandles.stdOutput)) {
        CONSOLE_CURSOR_INFO cursor = {REPAIRED_CURSOR_SIZE, TRUE};
        SetConsoleCursorInfo(consoleHandles.consoleOutput, &cursor);
    }
}

// Called by the system on a thread of its own. Ctrl+C and Ctrl+Break ask for
// the stop that Escape asks for: the handler only notes it, and the fill
// stops after the write under way, so that the restore gives the free space
// back. A user who presses Ctrl+C expects the program to stop; ignored, it
// led to the end that leaves the volume full. Closing the window ends the
// process after the handler returns; log-off and shut-down are left to the
// system's default handling.
BOOL WINAPI ConsoleControlHandler(DWORD controlType) {
    switch (controlType) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        consoleStopAsked.store(true);
        return TRUE;
    case CTRL_CLOSE_EVENT:
        return TRUE;
    default:
        return FALSE;
    }
}

bool ConsoleStopAsked() { return consoleStopAsked.load(); }

bool StopWasAsked() { return ConsoleStopAsked() || StopRequested(); }
