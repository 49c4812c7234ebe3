// The blocks of a new work file, asked for before its first write. Windows
// has nothing to give (win32/allocate.cpp); the other systems the Win32
// calls are provided over answer in AllocateSmallFile.
#include "platform/win32/guard.h"
#include "platform/win32/fault.h"
#include "platform/win32/work_file_handle.h"

Fault AllocateWorkFileBlocks(WorkFileRef file, int64_t bytes) {
    HANDLE handle = HandleOfRef(file);
    auto allocated =
        GuardedSystemCall([&] { return AllocateSmallFile(handle, static_cast<uint64_t>(bytes)); }, FALSE);
    return allocated.failed ? FaultOfSystemCode(allocated.systemCode) : Fault::None;
}
