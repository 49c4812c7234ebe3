// The table of open files and the work-file output operations.
#include "files/files.h"

FileNumber NextFileNumber() { return 1; }
void OpenForOutput(ErrorSlot&, const Utf16Text&, FileNumber) {}
ByteText RepeatByte(ErrorSlot&, uint32_t count, uint8_t value) { return ByteText(count, static_cast<char>(value)); }
uint32_t WriteText(ErrorSlot&, FileNumber, const ByteText&) { return 0; }
void CloseFile(ErrorSlot&, FileNumber) {}
