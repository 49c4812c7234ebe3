// What the fill, the record phase and the restore share about the work
// files: their names, their limits and the console title they keep.
#pragma once

#include <cstdint>

#include "driver/run_state.h"
#include "text/text.h"

constexpr int64_t MAX_WORK_FILE_BYTES = 2147483647;  // 2^31 - 1: no work file is larger
// Below this a work file is written in one go, and counts as small.
constexpr int64_t SMALL_WORK_FILE_LIMIT = 4096;
// The fill and the record phase stop once the count of work files passes
// this number.
constexpr int64_t WORK_FILE_NUMBER_LIMIT = 9999999;
// One dot for each thousand small work files, on the record phase's line and
// in the restore.
constexpr int64_t SMALL_FILES_PER_DOT = 1000;

// The work file of that number in the target folder.
ByteText WorkFileName(const Target& target, int64_t number);

// The console title: the program's name, then what the phase counts.
extern const ByteText TITLE_PREFIX;
void ShowTitle(const ByteText& figure);
