// The console on Windows: the process's handles, their set-up and the
// control handler.
#pragma once

#include "platform/platform.h"

// The process's standard and console handles, filled once at start-up.
struct ConsoleHandles {
    HANDLE stdError;
    HANDLE stdInput;
    HANDLE stdOutput;
    HANDLE consoleInput;   // "CONIN$", or INVALID_HANDLE_VALUE without a console
    HANDLE consoleOutput;  // stdOutput when it is a console, else stdError
};
extern ConsoleHandles consoleHandles;

constexpr DWORD CONSOLE_OUTPUT_MODE = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
static_assert(CONSOLE_OUTPUT_MODE == 3, "processed output and wrapping, nothing else");
constexpr DWORD CONSOLE_INPUT_MODE = 0;
constexpr DWORD REPAIRED_CURSOR_SIZE = 10;

void SetUpConsole();
BOOL WINAPI ConsoleControlHandler(DWORD controlType);
// Whether Ctrl+C or Ctrl+Break reached the control handler since the start.
bool ConsoleStopAsked();
