// Folder and file queries and deletion.
#include "files/files.h"

int32_t FolderExists(const Utf16Text&) { return FALSE_VALUE; }
Utf16Text FindFirstName(const Utf16Text&) { return Utf16Text(); }
int32_t FileExists(const Utf16Text&) { return FALSE_VALUE; }
void DeleteFiles(ErrorSlot&, const Utf16Text&) {}
void CloseOpenSearch() {}
