// Process entry and exit: what runs before and after the wipe.
#pragma once

// Starts the process with main's arguments, runs the wipe and ends the
// process with its exit code.
[[noreturn]] void ProcessEntry(int argumentCount, char** arguments);
