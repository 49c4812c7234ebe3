// A compressing file system stores a run of zeros in almost no space (NTFS
// keeps an all-zero compression unit as a hole, btrfs compresses 128 KiB of
// zeros into one block), so a compressed work file fills nothing and the
// clusters a deleted file left behind keep their contents. The work files are
// made uncompressed before their first write, while there is nothing to
// convert.
#include "files/compression.h"

#include "base/guard.h"

void TurnCompressionOff(HANDLE file) {
    USHORT format = COMPRESSION_FORMAT_NONE;
    DWORD returned = 0;
    // A refusal is the answer of every volume without compression (FAT,
    // exFAT, ext4), so it is not a failure of the open.
    GuardedSystemCall(
        [&] {
            return DeviceIoControl(file, FSCTL_SET_COMPRESSION, &format, sizeof format, nullptr, 0, &returned,
                                   nullptr);
        },
        FALSE);
}
