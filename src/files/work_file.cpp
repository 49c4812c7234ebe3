// Opening, writing and closing work files.
#include <cstring>
#include <new>

#include "files/compression.h"
#include "files/file_table.h"
#include "files/search_text.h"

namespace {

constexpr DWORD WORK_FILE_ACCESS = GENERIC_WRITE | FILE_READ_DATA;

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(SECURITY_ATTRIBUTES) == 12, "nLength of the 32-bit SECURITY_ATTRIBUTES is 12");
#endif

void CloseQuietly(HANDLE handle) {
    GuardedSystemCall([&] { return CloseHandle(handle); }, FALSE);
}

bool NameTaken(DWORD systemCode) { return systemCode == ERROR_FILE_EXISTS || systemCode == ERROR_ALREADY_EXISTS; }
bool VolumeFull(DWORD systemCode) { return systemCode == ERROR_DISK_FULL || systemCode == ERROR_HANDLE_DISK_FULL; }

// A write refused because this file or this user may not grow any more, as
// a full volume refuses it: the next file may still take the rest. Wine
// reports a write refused by a disk quota (EDQUOT) or a file-size limit
// (EFBIG) as ERROR_GEN_FAILURE, having no closer code; so that code counts
// here too. Every other code is the device's refusal (Wine gives EIO as
// ERROR_NOT_READY, Windows a failing disk as ERROR_IO_DEVICE or ERROR_CRC).
bool WriteFoundNoRoom(DWORD systemCode) { return VolumeFull(systemCode) || systemCode == ERROR_GEN_FAILURE; }

OpenOutcome RefusedOpen(DWORD systemCode) {
    if (NameTaken(systemCode)) return OPEN_NAME_TAKEN;
    return VolumeFull(systemCode) ? OPEN_VOLUME_FULL : OPEN_FAILED;
}

}  // namespace

OpenOutcome OpenForOutput(const Utf16Text& path, FileNumber number) {
    // A path longer than the buffer is refused rather than cut, since a cut
    // path names another file.
    if (path.empty() || HasWildcard(path) || path.size() > OPEN_PATH_UNITS ||
        path.find(u'\0') != Utf16Text::npos)
        return OPEN_FAILED;
    if (FileNumberInUse(number)) return OPEN_FAILED;
    FileEntry* entry = new (std::nothrow) FileEntry;
    if (entry == nullptr) return OPEN_FAILED;
    entry->next = nullptr;
    entry->number = number;
    entry->handle = INVALID_HANDLE_VALUE;
    entry->kind = FILE_KIND_OTHER;
    std::memcpy(entry->path, path.data(), path.size() * sizeof(char16_t));
    entry->path[path.size()] = u'\0';
    InsertFile(entry);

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
        return CreateFileW(WidePtr(entry->path), WORK_FILE_ACCESS, 0, &inheritable, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }, INVALID_HANDLE_VALUE);
    if (opened.failed) {
        delete RemoveFile(number);
        return RefusedOpen(opened.systemCode);
    }
    HANDLE handle = opened.value;
    entry->handle = handle;
    // Whatever comes of it, the file is the run's own from here on.
    RememberOwnFile(path, handle);

    auto type = GuardedSystemCall([&] { return GetFileType(handle); }, FILE_TYPE_UNKNOWN);
    entry->kind = type.value == FILE_TYPE_DISK ? FILE_KIND_DISK : FILE_KIND_OTHER;
    if (entry->kind == FILE_KIND_DISK) TurnCompressionOff(handle);
    return OPEN_DONE;
}

// A text this large may not fit where the small ones always do, so its
// allocation failing gives the empty text rather than ending the program.
ByteText RepeatByte(uint32_t count, uint8_t value) {
    // A 32-bit build cannot hold every count a text could be asked for.
    if (count == 0 || count > ByteText().max_size()) return ByteText();
    try {
        return ByteText(count, static_cast<char>(value));
    } catch (const std::bad_alloc&) {
        return ByteText();
    }
}

uint32_t WriteText(FileNumber number, std::string_view text, bool* deviceRefused) {
    if (deviceRefused != nullptr) *deviceRefused = false;
    HANDLE handle = INVALID_HANDLE_VALUE;
    int16_t kind = FILE_KIND_OTHER;
    if (!LookUpFile(number, handle, kind) || text.empty()) return 0;
    // One call for the whole text; a text beyond what one call can carry is
    // written up to that limit and counts as a short write.
    DWORD length = text.size() > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(text.size());
    DWORD written = 0;
    // A failed write tells in `written` what reached the file before it failed.
    auto write = GuardedSystemCall([&] { return WriteFile(handle, text.data(), length, &written, nullptr); }, FALSE);
    if (deviceRefused != nullptr) *deviceRefused = write.failed && !WriteFoundNoRoom(write.systemCode);
    return written;
}

void CloseFile(FileNumber number) {
    FileEntry* entry = RemoveFile(number);
    if (entry == nullptr) return;
    CloseQuietly(entry->handle);
    delete entry;
}
