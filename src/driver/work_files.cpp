// The work files' names and the console title.
#include "driver/work_files.h"

#include "platform/console.h"
#include "text/number.h"

const ByteText TITLE_PREFIX = "Nullmark ";

ByteText WorkFileName(const Target& target, int64_t number) {
    return target.folder + FormatNumber(ToExtended(number), "00000000") + ".NM!";
}

void ShowTitle(const ByteText& figure) { SetTitle(TITLE_PREFIX + figure); }
