// Opening, writing and closing work files.
#include <new>

#include "files/file_table.h"

namespace {

OpenOutcome RefusedOpen(Fault fault) {
    if (fault == Fault::NameTaken) return OPEN_NAME_TAKEN;
    return fault == Fault::NoRoom ? OPEN_VOLUME_FULL : OPEN_FAILED;
}

}  // namespace

OpenOutcome OpenForOutput(const ByteText& path, FileNumber number) {
    if (FileNumberInUse(number)) return OPEN_FAILED;
    FileEntry* entry = new (std::nothrow) FileEntry;
    if (entry == nullptr) return OPEN_FAILED;
    CreatedWorkFile created = CreateWorkFile(path);
    if (created.fault != Fault::None) {
        delete entry;
        return RefusedOpen(created.fault);
    }
    entry->next = nullptr;
    entry->number = number;
    entry->file = created.file;
    entry->kind = created.onDisk ? FILE_KIND_DISK : FILE_KIND_OTHER;
    InsertFile(entry);
    // Whatever comes of it, the file is the run's own from here on.
    RememberOwnFile(path, created.identity);
    // A refusal is the answer of every volume without compression, so it
    // is not a failure of the open.
    if (created.onDisk) TurnCompressionOff(created.file);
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
    WorkFileRef file = {};
    int16_t kind = FILE_KIND_OTHER;
    if (!LookUpFile(number, file, kind) || text.empty()) return 0;
    WrittenBytes written = WriteWorkFile(file, text.data(), text.size());
    if (deviceRefused != nullptr)
        *deviceRefused = written.fault != Fault::None && written.fault != Fault::NoRoom;
    return written.bytes;
}

void CloseFile(FileNumber number) {
    FileEntry* entry = RemoveFile(number);
    if (entry == nullptr) return;
    CloseWorkFile(entry->file);
    delete entry;
}
