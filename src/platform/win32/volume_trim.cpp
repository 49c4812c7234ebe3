// The volume's trim, asked of the folder's own path.
#include "platform/win32/guard.h"
#include "platform/volume.h"
#include "platform/win32/fault.h"
#include "platform/win32/held_folder.h"
#include "platform/text_codes.h"

Trimmed TrimFreeSpace(Folder folder) {
    const std::string* held = HeldFolderPath(folder);
    if (held == nullptr) return Trimmed{Fault::Other, 0};
    std::u16string path = ToUtf16(*held);
    uint64_t trimmed = 0;
    // The path and pointer arguments select the system layer's overload, so this is no recursion.
    auto done = GuardedSystemCall([&] { return TrimFreeSpace(WidePtr(path.c_str()), &trimmed); }, FALSE);
    // A failure reports 0 bytes whatever was written to trimmed; on Windows the call always ends
    // here, with ERROR_NOT_SUPPORTED.
    return done.failed ? Trimmed{FaultOfSystemCode(done.systemCode), 0} : Trimmed{Fault::None, trimmed};
}
