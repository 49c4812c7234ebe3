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

// A guarded call that failed without leaving a code still failed; 0 would
// wipe an earlier number from the slot.
void RecordFailure(ErrorSlot& slot, uint8_t number) {
    if (number != 0) RecordError(slot, number);
}

void CloseQuietly(HANDLE handle) {
    GuardedSystemCall([&] { return CloseHandle(handle); });
}

// Empties a disk file just opened; 0 or the number of the failing call.
uint8_t Truncate(HANDLE handle) {
    LONG high = 0;
    auto moved = GuardedSystemCall([&] { return SetFilePointer(handle, 0, &high, FILE_BEGIN); });
    if (moved.Failed()) return moved.errorNumber;
    auto cut = GuardedSystemCall([&] { return SetEndOfFile(handle); });
    if (cut.Failed()) return cut.errorNumber;
    return 0;
}

bool NameTaken(DWORD systemCode) { return systemCode == ERROR_FILE_EXISTS || systemCode == ERROR_ALREADY_EXISTS; }
bool VolumeFull(DWORD systemCode) { return systemCode == ERROR_DISK_FULL || systemCode == ERROR_HANDLE_DISK_FULL; }

OpenOutcome RefusedOpen(DWORD systemCode) {
    if (NameTaken(systemCode)) return OPEN_NAME_TAKEN;
    return VolumeFull(systemCode) ? OPEN_VOLUME_FULL : OPEN_FAILED;
}

// Runs with the number lock held.
OpenOutcome OpenLocked(ErrorSlot& slot, const Utf16Text& path, FileNumber number) {
    // A path longer than the buffer is refused rather than cut, since a cut
    // path names another file.
    if (path.empty() || HasWildcard(path) || path.size() > OPEN_PATH_UNITS ||
        path.find(u'\0') != Utf16Text::npos) {
        RecordError(slot, ERR_BAD_PATH);
        return OPEN_FAILED;
    }
    if (FileNumberInUse(number)) {
        RecordError(slot, ERR_FILE_ALREADY_OPEN);
        return OPEN_FAILED;
    }
    FileEntry* entry = new (std::nothrow) FileEntry;
    if (entry == nullptr) {
        RecordError(slot, ERR_OUT_OF_MEMORY);
        return OPEN_FAILED;
    }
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
    });
    if (opened.value == INVALID_HANDLE_VALUE) {
        delete RemoveFile(number);
        RecordFailure(slot, opened.errorNumber);
        return RefusedOpen(opened.systemCode);
    }
    HANDLE handle = opened.value;
    entry->handle = handle;
    // Whatever comes of it, the file is the run's own from here on.
    RememberOwnFile(path, handle);

    auto type = GuardedSystemCall([&] { return GetFileType(handle); });
    entry->kind = type.value == FILE_TYPE_DISK ? FILE_KIND_DISK : FILE_KIND_OTHER;
    if (entry->kind == FILE_KIND_DISK) {
        uint8_t failure = Truncate(handle);
        if (failure != 0) {
            delete RemoveFile(number);
            CloseQuietly(handle);
            RecordError(slot, failure);
            return OPEN_FAILED_AFTER_CREATE;
        }
        TurnCompressionOff(handle);
    }
    return OPEN_DONE;
}

}  // namespace

OpenOutcome OpenForOutput(ErrorSlot& slot, const Utf16Text& path, FileNumber number) {
    AcquireSpinLock(numberLock);
    OpenOutcome outcome = OpenLocked(slot, path, number);
    ReleaseSpinLock(numberLock);
    return outcome;
}

// A text this large may not fit where the small ones always do, so its
// allocation failing is recorded rather than ending the program.
ByteText RepeatByte(ErrorSlot& slot, uint32_t count, uint8_t value) {
    if (count == 0) return ByteText();
    // A 32-bit build cannot hold every count a text could be asked for.
    if (count > ByteText().max_size()) {
        RecordError(slot, ERR_OUT_OF_MEMORY);
        return ByteText();
    }
    try {
        return ByteText(count, static_cast<char>(value));
    } catch (const std::bad_alloc&) {
        RecordError(slot, ERR_OUT_OF_MEMORY);
        return ByteText();
    }
}

uint32_t WriteText(ErrorSlot& slot, FileNumber number, std::string_view text) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    int16_t kind = FILE_KIND_OTHER;
    if (!LookUpFile(number, handle, kind)) {
        RecordError(slot, ERR_FILE_NOT_OPEN);
        return 0;
    }
    if (text.empty()) return 0;
    // One call for the whole text; a text beyond what one call can carry is
    // written up to that limit and counts as a short write.
    DWORD length = text.size() > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(text.size());
    DWORD written = 0;
    auto wrote = GuardedSystemCall([&] { return WriteFile(handle, text.data(), length, &written, nullptr); });
    if (wrote.Failed()) {
        RecordError(slot, wrote.errorNumber);
    } else if (written < text.size()) {
        RecordError(slot, kind == FILE_KIND_DISK ? ERR_SHORT_WRITE : ERR_SHORT_WRITE_DEVICE);
    }
    return written;
}

void CloseFile(ErrorSlot& slot, FileNumber number) {
    FileEntry* entry = RemoveFile(number);
    if (entry == nullptr) return;
    HANDLE handle = entry->handle;
    uint8_t failure = 0;
    if (entry->kind == FILE_KIND_DISK) {
        // The write position is the end after sequential writing, so this
        // changes the length only if something moved the position back.
        auto cut = GuardedSystemCall([&] { return SetEndOfFile(handle); });
        if (cut.Failed()) failure = cut.errorNumber;
    }
    auto closed = GuardedSystemCall([&] { return CloseHandle(handle); });
    if (closed.Failed() && failure == 0) failure = closed.errorNumber;
    delete entry;
    if (failure != 0) RecordError(slot, failure);
}
