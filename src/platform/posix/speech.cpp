// The system's speech on POSIX systems. Until this build takes folder paths
// of its own, it names the target as the Windows build does: a drive letter
// standing for the file system of the current folder.
#include "platform/speech.h"

const Speech& SystemSpeech() {
    // syncfs leaves the free space true at once (measured on ext4, XFS and
    // btrfs).
    static const Speech speech = {TargetStyle::DriveLetter, "\r\n", '\\', true, false};
    return speech;
}
