// Creating, writing, flushing and closing work files on Windows.
#include "platform/work_file.h"

#include "platform/win32/guard.h"
#include "platform/path_text.h"
#include "platform/win32/fault.h"
#include "platform/win32/work_file_handle.h"
#include "platform/text_codes.h"

namespace {

constexpr DWORD WORK_FILE_ACCESS = GENERIC_WRITE | FILE_READ_DATA;

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(SECURITY_ATTRIBUTES) == 12, "nLength of the 32-bit SECURITY_ATTRIBUTES is 12");
#endif

bool VolumeFull(DWORD systemCode) { return systemCode == ERROR_DISK_FULL || systemCode == ERROR_HANDLE_DISK_FULL; }

// A write refused because this file or this user may not grow any more, as
// a full volume refuses it: the next file may still take the rest. Wine
// reports a write refused by a disk quota (EDQUOT) or a file-size limit
// (EFBIG) as ERROR_GEN_FAILURE, having no closer code; so that code counts
// here too. Every other code is the device's refusal (Wine gives EIO as
// ERROR_NOT_READY, Windows a failing disk as ERROR_IO_DEVICE or ERROR_CRC).
bool WriteFoundNoRoom(DWORD systemCode) { return VolumeFull(systemCode) || systemCode == ERROR_GEN_FAILURE; }

// The identity the restore compares before it deletes: the volume's serial
// number and the file index. Unknown when the system could not read it.
FileIdentity IdentityOf(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information = {};
    auto read = GuardedSystemCall([&] { return GetFileInformationByHandle(handle, &information); }, FALSE);
    uint64_t index = (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    return FileIdentity{!read.failed, information.dwVolumeSerialNumber, index};
}

}  // namespace

CreatedWorkFile CreateWorkFile(const std::string& path) {
    CreatedWorkFile created = {Fault::Other, RefOfHandle(INVALID_HANDLE_VALUE), FileIdentity{false, 0, 0}, false};
    std::u16string units = ToUtf16(path);
    // A path longer than the buffer is refused rather than cut, since a cut
    // path names another file.
    if (units.empty() || HasWildcard(units) || units.size() > OPEN_PATH_UNITS || units.find(u'\0') != std::u16string::npos)
        return created;

    SECURITY_ATTRIBUTES inheritable = {};
    inheritable.nLength = sizeof(SECURITY_ATTRIBUTES);
    inheritable.lpSecurityDescriptor = nullptr;
    inheritable.bInheritHandle = TRUE;
    // Always a new file: whatever is already at the name (a file of an
    // earlier run or of someone else, hidden or not, a link, a FIFO, a
    // folder) is another's, and is neither opened, emptied nor followed.
    // FILE_READ_DATA besides write access: the control that turns the file's
    // compression off asks for both. Nothing is ever read.
    auto opened = GuardedSystemCall([&] {
        return CreateFileW(WidePtr(units.c_str()), WORK_FILE_ACCESS, 0, &inheritable, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }, INVALID_HANDLE_VALUE);
    if (opened.failed) {
        created.fault = FaultOfSystemCode(opened.systemCode);
        return created;
    }
    HANDLE handle = opened.value;
    created.fault = Fault::None;
    created.file = RefOfHandle(handle);
    // Whatever comes of it, the file is the run's own from here on.
    created.identity = IdentityOf(handle);
    auto type = GuardedSystemCall([&] { return GetFileType(handle); }, FILE_TYPE_UNKNOWN);
    created.onDisk = type.value == FILE_TYPE_DISK;
    return created;
}

WrittenBytes WriteWorkFile(WorkFileRef file, const char* bytes, size_t count) {
    HANDLE handle = HandleOfRef(file);
    // One call for the whole text; a text beyond what one call can carry is
    // written up to that limit and counts as a short write.
    DWORD length = count > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(count);
    DWORD written = 0;
    // A failed write tells in `written` what reached the file before it failed.
    auto write = GuardedSystemCall([&] { return WriteFile(handle, bytes, length, &written, nullptr); }, FALSE);
    Fault fault = Fault::None;
    if (write.failed) fault = WriteFoundNoRoom(write.systemCode) ? Fault::NoRoom : FaultOfSystemCode(write.systemCode);
    return WrittenBytes{fault, written};
}

Fault FlushWorkFile(WorkFileRef file) {
    HANDLE handle = HandleOfRef(file);
    auto flushed = GuardedSystemCall([&] { return FlushFileBuffers(handle); }, FALSE);
    return flushed.failed ? FaultOfSystemCode(flushed.systemCode) : Fault::None;
}

void CloseWorkFile(WorkFileRef file) {
    HANDLE handle = HandleOfRef(file);
    GuardedSystemCall([&] { return CloseHandle(handle); }, FALSE);
}
