// The system's speech on Linux: folder paths as given, "/" between their
// parts, LF line ends, error lines on standard error.
#include "platform/speech.h"

const Speech& SystemSpeech() {
    // syncfs leaves the free space true at once (measured on ext4, XFS and
    // btrfs).
    static const Speech speech = {TargetStyle::FolderPath, "\n", '/', true, true};
    return speech;
}
