// Work-file output, folder and file queries, deletion.
#pragma once

#include <cstdint>

#include "console/guard.h"
#include "text/text.h"

// Names an open file in the file table; NextFileNumber hands out 1 to 32767.
typedef int16_t FileNumber;

// The program's truth values.
constexpr int32_t TRUE_VALUE = -1;
constexpr int32_t FALSE_VALUE = 0;

FileNumber NextFileNumber();
void OpenForOutput(ErrorSlot& slot, const Utf16Text& path, FileNumber number);
// A failed allocation records 7 and gives the empty text.
ByteText RepeatByte(ErrorSlot& slot, uint32_t count, uint8_t value);
// Returns the number of bytes that reached the file.
uint32_t WriteText(ErrorSlot& slot, FileNumber number, const ByteText& text);
void CloseFile(ErrorSlot& slot, FileNumber number);

int32_t FolderExists(const Utf16Text& path);
// With an empty pattern: the next match of the search the thread keeps open.
Utf16Text FindFirstName(const Utf16Text& pattern);
int32_t FileExists(const Utf16Text& path);
void DeleteFiles(ErrorSlot& slot, const Utf16Text& pathOrPattern);
// Ends the search FindFirstName left open, if any (shut-down).
void CloseOpenSearch();
