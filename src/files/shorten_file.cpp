// Giving back the end of an open work file.
//
// Only a file in the table can be shortened, and the table holds only files
// the run created itself (OpenForOutput makes them new or not at all): the
// file is reached through the open that made it, never by its name, which
// another program could have taken over since.
#include "files/file_table.h"

int64_t ShortenFile(FileNumber number, int64_t bytes) {
    WorkFileRef file = {};
    if (!LookUpDiskFile(number, file) || bytes < 0) return 0;
    // The write position is the file's end after sequential writing.
    FilePosition end = WritePosition(file);
    if (end.fault != Fault::None || end.at < 0) return 0;
    int64_t kept = end.at > bytes ? end.at - bytes : 0;
    if (SetWorkFileEnd(file, kept) != Fault::None) return 0;
    return end.at - kept;
}
