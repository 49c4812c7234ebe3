// The process's one table of open files and the choice of a free number.
#include "files/file_table.h"

namespace {

FileTable fileTable = {nullptr};
SpinLock tableLock;
FileNumber numberCounter = 0;

FileEntry* FindLocked(FileNumber number) {
    for (FileEntry* entry = fileTable.first; entry != nullptr; entry = entry->next)
        if (entry->number == number) return entry;
    return nullptr;
}

}  // namespace

SpinLock numberLock;

bool FileNumberInUse(FileNumber number) {
    AcquireSpinLock(tableLock);
    bool inUse = FindLocked(number) != nullptr;
    ReleaseSpinLock(tableLock);
    return inUse;
}

bool LookUpFile(FileNumber number, HANDLE& handle, int16_t& kind) {
    AcquireSpinLock(tableLock);
    FileEntry* entry = FindLocked(number);
    if (entry != nullptr) {
        handle = entry->handle;
        kind = entry->kind;
    }
    ReleaseSpinLock(tableLock);
    return entry != nullptr;
}

bool LookUpDiskFile(FileNumber number, HANDLE& handle) {
    int16_t kind = FILE_KIND_OTHER;
    return LookUpFile(number, handle, kind) && kind == FILE_KIND_DISK;
}

void InsertFile(FileEntry* entry) {
    AcquireSpinLock(tableLock);
    entry->next = fileTable.first;
    fileTable.first = entry;
    ReleaseSpinLock(tableLock);
}

FileEntry* RemoveFile(FileNumber number) {
    AcquireSpinLock(tableLock);
    FileEntry* found = nullptr;
    for (FileEntry** link = &fileTable.first; *link != nullptr; link = &(*link)->next) {
        if ((*link)->number == number) {
            found = *link;
            *link = found->next;
            found->next = nullptr;
            break;
        }
    }
    ReleaseSpinLock(tableLock);
    return found;
}

// Numbers rise over the whole run, so a closed number comes back only after
// the counter has wrapped. With every number open there is none to give; the
// last one tried comes back, and opening it records 55, where a loop would
// never end.
FileNumber NextFileNumber() {
    AcquireSpinLock(numberLock);
    for (int tries = 0; tries < LAST_FILE_NUMBER; ++tries) {
        numberCounter = numberCounter >= LAST_FILE_NUMBER ? FIRST_FILE_NUMBER : FileNumber(numberCounter + 1);
        if (!FileNumberInUse(numberCounter)) break;
    }
    FileNumber number = numberCounter;
    ReleaseSpinLock(numberLock);
    return number;
}
