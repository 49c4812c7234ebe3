// A compressing file system stores a run of zeros in almost no space (NTFS
// keeps an all-zero compression unit as a hole, btrfs compresses 128 KiB of
// zeros into one block), so a compressed work file fills nothing and the
// clusters a deleted file left behind keep their contents. The work files are
// made uncompressed before their first write, while there is nothing to
// convert.
#include "platform/win32/guard.h"
#include "platform/win32/fault.h"
#include "platform/win32/work_file_handle.h"

Fault TurnCompressionOff(WorkFileRef file) {
    HANDLE handle = HandleOfRef(file);
    USHORT format = COMPRESSION_FORMAT_NONE;
    DWORD returned = 0;
    // A refusal is the answer of every volume without compression (FAT,
    // exFAT, ext4), so it is not a failure of the open.
    auto set = GuardedSystemCall(
        [&] {
            return DeviceIoControl(handle, FSCTL_SET_COMPRESSION, &format, sizeof format, nullptr, 0, &returned,
                                   nullptr);
        },
        FALSE);
    return set.failed ? FaultOfSystemCode(set.systemCode) : Fault::None;
}
