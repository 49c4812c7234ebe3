// The process: its start, its command line, and its two ends.
#pragma once

#include <cstdint>
#include <string>

// The exit code of a process that ended at once, after a failure nothing
// can recover from.
constexpr int32_t EXIT_FATAL = 255;

struct ProcessStart {
    // The command line as the system gives it, the program's name first.
    std::u16string commandLine;
};

// Makes the process ready for the wipe: refuses a system the program does
// not run on (it ends with EXIT_FATAL), sets up the console, its code page
// and the standard streams, and reads the command line. The arguments are
// main's; a system that keeps its command line elsewhere ignores them.
ProcessStart StartProcess(int argumentCount, char** arguments);

// Ends the process in order with the exit code: the console and the rest of
// what StartProcess set up are given back first. With `byStopSignal` a
// process that a system signal asked to stop ends by that signal instead,
// where the system has such signals.
[[noreturn]] void EndProcess(int32_t exitCode, bool byStopSignal);

// Ends the process at once with EXIT_FATAL, with none of the shut-down
// steps; only the console, which is the user's, is given back its code page.
[[noreturn]] void EndProcessAtOnce();
