// An open work file as this backend keeps it behind a WorkFileRef.
#pragma once

#include "platform/work_file.h"

namespace native {

struct OpenWorkFile {
    int fd;
    // A write-out the device refused, seen before the file's flush (an
    // errno; 0 for none): writeback.cpp keeps it, the flush reports it.
    int writebackError;
};

// The ref's id is the record's address; 0 stands for no file.
inline WorkFileRef RefOf(OpenWorkFile* file) { return WorkFileRef{reinterpret_cast<intptr_t>(file)}; }
inline OpenWorkFile* FileOf(WorkFileRef ref) { return reinterpret_cast<OpenWorkFile*>(ref.id); }

}  // namespace native
