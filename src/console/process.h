// Process entry and exit, console set-up and the console control handler.
#pragma once

#include <cstdint>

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

constexpr UINT EXIT_FATAL = 255;
constexpr DWORD VERSION_INFO_SIZE = 148;
constexpr UINT PLATFORM_REFUSAL_BOX = MB_OK | MB_TASKMODAL | MB_SETFOREGROUND;
static_assert(PLATFORM_REFUSAL_BOX == 0x12000, "one OK button, no icon, task-modal, foreground");
constexpr DWORD CONSOLE_OUTPUT_MODE = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
static_assert(CONSOLE_OUTPUT_MODE == 3, "processed output and wrapping, nothing else");
constexpr DWORD CONSOLE_INPUT_MODE = 0;
constexpr DWORD REPAIRED_CURSOR_SIZE = 10;

[[noreturn]] void ProcessEntry();
void SetUpConsole();
BOOL WINAPI ConsoleControlHandler(DWORD controlType);
[[noreturn]] void FatalExit();
