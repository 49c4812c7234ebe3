// The volume's figures, and how its file system keeps a folder's deleted
// entries, asked afresh of the folder's own path on every call.
#include <cstdint>

#include "platform/win32/guard.h"
#include "platform/volume.h"
#include "platform/win32/fault.h"
#include "platform/win32/held_folder.h"
#include "platform/text_codes.h"

namespace {

int64_t ClampedBytes(uint64_t bytes) {
    return bytes > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(bytes);
}

EntryKeeping KeepingOf(DWORD kind) {
    if (kind == FOLDER_ENTRIES_FAT) return EntryKeeping::Fat;
    if (kind == FOLDER_ENTRIES_EXFAT) return EntryKeeping::ExFat;
    return EntryKeeping::Other;
}

}  // namespace

VolumeReading ReadVolume(Folder folder) {
    const std::string* held = HeldFolderPath(folder);
    if (held == nullptr) return VolumeReading{Fault::Other, 0, 0, 0};
    std::u16string path = ToUtf16(*held);
    ULARGE_INTEGER available = {}, total = {}, allFree = {};
    // Guarded also to keep the system's "no disk in drive" box away.
    auto query = GuardedSystemCall(
        [&] { return GetDiskFreeSpaceExW(WidePtr(path.c_str()), &available, &total, &allFree); }, FALSE);
    if (query.failed) return VolumeReading{FaultOfSystemCode(query.systemCode), 0, 0, 0};
    // Windows tells a program of no free space kept from every writer.
    return VolumeReading{Fault::None, ClampedBytes(total.QuadPart), ClampedBytes(available.QuadPart), 0};
}

FolderEntries ReadFolderEntries(Folder folder) {
    const std::string* held = HeldFolderPath(folder);
    if (held == nullptr) return FolderEntries{EntryKeeping::Other, 0};
    std::u16string path = ToUtf16(*held);
    DWORD kind =
        GuardedSystemCall([&] { return FolderEntryKind(WidePtr(path.c_str())); }, FOLDER_ENTRIES_OTHER).value;
    return FolderEntries{KeepingOf(kind), static_cast<int64_t>(OPEN_PATH_UNITS) - static_cast<int64_t>(path.size())};
}
