// The blocks of a new work file, taken before its first write.
//
// ext4 would give a small work file its blocks from a stretch it sets aside
// for small files, and keep the rest of that stretch from the fill and from
// the trim until the volume is unmounted (see AllocateWorkFileBlocks). The
// call is a request only: a volume that refuses it (full, no such call)
// still takes the writes, and the fill judges the file by what they stored.
#include "files/file_table.h"

void AllocateBlocks(FileNumber number, int64_t bytes) {
    WorkFileRef file = {};
    if (!LookUpDiskFile(number, file) || bytes <= 0) return;
    AllocateWorkFileBlocks(file, bytes);
}
