// The table of open files: one entry per open FileNumber, newest first.
#pragma once

#include "files/files.h"

constexpr FileNumber FIRST_FILE_NUMBER = 1;
constexpr FileNumber LAST_FILE_NUMBER = 32767;

enum FileKind : int16_t {
    FILE_KIND_DISK = 1,   // its create said it is a file on a disk
    FILE_KIND_OTHER = 2,
};

struct FileEntry {
    FileEntry* next;
    FileNumber number;
    WorkFileRef file;
    int16_t kind;
};

struct FileTable {
    FileEntry* first;
};

bool FileNumberInUse(FileNumber number);
// Copies out the file and kind of an open number; false when it is not open.
bool LookUpFile(FileNumber number, WorkFileRef& file, int16_t& kind);
// The file of an open number that is a file on a disk; false for a number
// that is not open and for a device or a pipe, which keep nothing on a disk.
bool LookUpDiskFile(FileNumber number, WorkFileRef& file);
void InsertFile(FileEntry* entry);
// Unlinks the entry of the number and gives it to the caller; null when none.
FileEntry* RemoveFile(FileNumber number);
