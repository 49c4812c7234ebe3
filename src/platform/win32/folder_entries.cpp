// The file system's name, as the volume that holds the folder gives it:
// "FAT", "FAT32" and "exFAT" keep deleted names in their folders.
#include "platform/win32/win32.h"

namespace {

constexpr DWORD FILE_SYSTEM_NAME_UNITS = MAX_PATH + 1;

}  // namespace

DWORD FolderEntryKind(LPCWSTR folderPath) {
    WCHAR mountPoint[MAX_PATH + 1] = {};
    if (!GetVolumePathNameW(folderPath, mountPoint, MAX_PATH + 1)) return FOLDER_ENTRIES_OTHER;
    WCHAR fileSystem[FILE_SYSTEM_NAME_UNITS] = {};
    if (!GetVolumeInformationW(mountPoint, nullptr, 0, nullptr, nullptr, nullptr, fileSystem,
                               FILE_SYSTEM_NAME_UNITS))
        return FOLDER_ENTRIES_OTHER;
    if (lstrcmpiW(fileSystem, L"exFAT") == 0) return FOLDER_ENTRIES_EXFAT;
    if (lstrcmpiW(fileSystem, L"FAT") == 0 || lstrcmpiW(fileSystem, L"FAT32") == 0) return FOLDER_ENTRIES_FAT;
    return FOLDER_ENTRIES_OTHER;
}
