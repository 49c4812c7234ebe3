// The table of open files: one entry per open FileNumber, newest first.
#pragma once

#include "files/files.h"

constexpr FileNumber FIRST_FILE_NUMBER = 1;
constexpr FileNumber LAST_FILE_NUMBER = 32767;

// Longest path OpenForOutput accepts, in UTF-16 units, without its zero unit:
// one less than the searches take, as on Windows (255 of 256).
constexpr size_t OPEN_PATH_UNITS = LONGEST_PATH_UNITS - 1;

enum FileKind : int16_t {
    FILE_KIND_DISK = 1,   // GetFileType said FILE_TYPE_DISK
    FILE_KIND_OTHER = 2,
};

struct FileEntry {
    FileEntry* next;
    FileNumber number;
    HANDLE handle;
    int16_t kind;
    char16_t path[OPEN_PATH_UNITS + 1];  // as it was opened, zero-terminated
};

struct FileTable {
    FileEntry* first;
};

bool FileNumberInUse(FileNumber number);
// Copies out the handle and kind of an open number; false when it is not open.
bool LookUpFile(FileNumber number, HANDLE& handle, int16_t& kind);
// The handle of an open number that is a file on a disk; false for a number
// that is not open and for a device or a pipe, which keep nothing on a disk.
bool LookUpDiskFile(FileNumber number, HANDLE& handle);
void InsertFile(FileEntry* entry);
// Unlinks the entry of the number and gives it to the caller; null when none.
FileEntry* RemoveFile(FileNumber number);
