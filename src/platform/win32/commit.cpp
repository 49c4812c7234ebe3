// The volume's commit on Windows: FlushFileBuffers on the volume itself
// writes out every file and the file system's own records. Only an
// administrator may open a volume for that; for anyone else nothing happens,
// and nothing needs to: NTFS and FAT count deleted files' clusters as free
// at once.
#include <string>

#include "platform/platform.h"

namespace {

constexpr DWORD VOLUME_NAME_UNITS = 50;  // "\\?\Volume{GUID}\" and its zero

// The device name of the volume that holds the folder, as CreateFileW opens
// it: "\\?\Volume{GUID}" without the final backslash (with it the call would
// open the volume's root folder), or "\\.\C:" where the system names no GUID.
bool VolumeDevice(LPCWSTR folderPath, std::wstring& device) {
    // GetVolumePathNameW answers for any path, even one that names nothing.
    DWORD attributes = GetFileAttributesW(folderPath);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    WCHAR mountPoint[MAX_PATH + 1] = {};
    if (!GetVolumePathNameW(folderPath, mountPoint, MAX_PATH + 1)) return false;
    WCHAR volumeName[VOLUME_NAME_UNITS] = {};
    if (GetVolumeNameForVolumeMountPointW(mountPoint, volumeName, VOLUME_NAME_UNITS)) {
        device = volumeName;
        if (!device.empty() && device.back() == L'\\') device.pop_back();
        return true;
    }
    std::wstring mount = mountPoint;
    if (mount.size() == 3 && mount[1] == L':' && mount[2] == L'\\') {
        device = L"\\\\.\\" + mount.substr(0, 2);
        return true;
    }
    return false;
}

}  // namespace

BOOL CommitVolume(LPCWSTR folderPath) {
    // A volume that cannot be named or opened is one this process has no
    // commit of: nothing was tried, and nothing is lost.
    std::wstring device;
    if (!VolumeDevice(folderPath, device)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    HANDLE volume = CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (volume == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    BOOL flushed = FlushFileBuffers(volume);
    DWORD code = flushed ? ERROR_SUCCESS : GetLastError();
    // A volume whose device knows no flush (as Wine's volumes answer) has
    // no commit to offer either; only another failure is the volume's.
    if (code == ERROR_INVALID_FUNCTION) code = ERROR_NOT_SUPPORTED;
    CloseHandle(volume);
    SetLastError(code);
    return flushed;
}

