// The system's speech on Windows: drive letters, "\" between the parts of a
// path, CR LF after each line, every line on standard output.
#include "platform/speech.h"

const Speech& SystemSpeech() {
    // Windows' volume flush is not known to leave the free space true at once
    // (under Wine on btrfs the freed space showed only after it), and no
    // measurement on Windows itself could be made.
    static const Speech speech = {TargetStyle::DriveLetter, "\r\n", '\\', false, false};
    return speech;
}
