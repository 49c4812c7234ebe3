// The process's one table of open files and the choice of a free number.
#include "files/file_table.h"

namespace {

FileTable fileTable = {nullptr};
FileNumber numberCounter = 0;

FileEntry* Find(FileNumber number) {
    for (FileEntry* entry = fileTable.first; entry != nullptr; entry = entry->next)
        if (entry->number == number) return entry;
    return nullptr;
}

}  // namespace

bool FileNumberInUse(FileNumber number) { return Find(number) != nullptr; }

bool LookUpFile(FileNumber number, WorkFileRef& file, int16_t& kind) {
    FileEntry* entry = Find(number);
    if (entry == nullptr) return false;
    file = entry->file;
    kind = entry->kind;
    return true;
}

bool LookUpDiskFile(FileNumber number, WorkFileRef& file) {
    int16_t kind = FILE_KIND_OTHER;
    return LookUpFile(number, file, kind) && kind == FILE_KIND_DISK;
}

void InsertFile(FileEntry* entry) {
    entry->next = fileTable.first;
    fileTable.first = entry;
}

FileEntry* RemoveFile(FileNumber number) {
    for (FileEntry** link = &fileTable.first; *link != nullptr; link = &(*link)->next) {
        if ((*link)->number == number) {
            FileEntry* found = *link;
            *link = found->next;
            found->next = nullptr;
            return found;
        }
    }
    return nullptr;
}

// Numbers rise over the whole run, so a closed number comes back only after
// the counter has wrapped. With every number open there is none to give; the
// last one tried comes back, and opening it fails, where a loop would never
// end.
FileNumber NextFileNumber() {
    for (int tries = 0; tries < LAST_FILE_NUMBER; ++tries) {
        numberCounter = numberCounter >= LAST_FILE_NUMBER ? FIRST_FILE_NUMBER : FileNumber(numberCounter + 1);
        if (!FileNumberInUse(numberCounter)) break;
    }
    return numberCounter;
}
