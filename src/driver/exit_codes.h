// The program's exit codes.
#pragma once

#include <cstdint>

constexpr int32_t EXIT_DONE = 0;
constexpr int32_t EXIT_FOLDER_NOT_FOUND = 1;
constexpr int32_t EXIT_WORK_FILES_PRESENT = 2;
// The wipe did not happen: no work file took a byte, the device did not
// take the zeros, the volume could not be measured or did not commit.
constexpr int32_t EXIT_NOT_WIPED = 3;
// Work files stay on the volume, which stays full.
constexpr int32_t EXIT_DELETE_FAILED = 4;
constexpr int32_t EXIT_ZEROS_TAKE_NO_SPACE = 5;  // the volume compresses or deduplicates
// The argument names no target (none given, an empty one, one that does not
// begin with a drive letter): the help text was shown and nothing was done.
// An explicit request for help ends with EXIT_DONE.
constexpr int32_t EXIT_USAGE = 6;
// The fill was stopped before the volume was full (Escape, Ctrl+C,
// Ctrl+Break, or a stop request of the system) and the restore gave the free
// space back: the free space is not wiped. On Linux a run stopped by a
// signal ends by that signal instead (Ctrl+C: SIGINT, 130 in a shell).
constexpr int32_t EXIT_STOPPED = 7;
