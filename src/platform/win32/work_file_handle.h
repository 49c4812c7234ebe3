// A work file's handle as the boundary carries it, and back.
#pragma once

#include "platform/platform.h"
#include "platform/work_file.h"

inline WorkFileRef RefOfHandle(HANDLE handle) { return WorkFileRef{reinterpret_cast<intptr_t>(handle)}; }
inline HANDLE HandleOfRef(WorkFileRef file) { return reinterpret_cast<HANDLE>(file.id); }
