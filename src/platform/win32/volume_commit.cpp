// The volume's commit, asked of the folder's own path.
#include "platform/win32/guard.h"
#include "platform/volume.h"
#include "platform/win32/fault.h"
#include "platform/win32/held_folder.h"
#include "platform/text_codes.h"

Fault CommitVolume(Folder folder) {
    const std::string* held = HeldFolderPath(folder);
    if (held == nullptr) return Fault::Other;
    std::u16string path = ToUtf16(*held);
    // The last error of a failed commit tells a system that offers no
    // commit here (nothing is lost by that) from a commit the volume
    // failed (an I/O error, a volume gone read-only): the deletes, and what
    // the file system still held, may not have reached the device.
    auto committed = GuardedSystemCall([&] { return CommitVolume(WidePtr(path.c_str())); }, FALSE);
    return committed.failed ? FaultOfSystemCode(committed.systemCode) : Fault::None;
}
