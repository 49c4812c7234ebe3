// What the parts of the fake platform share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fake.h"

namespace fake {

enum class HandleKind { Stream, ConsoleInput, File, Search };

struct Handle {
    HandleKind kind;
    DWORD stdWhich;             // Stream: STD_INPUT_HANDLE, STD_OUTPUT_HANDLE or STD_ERROR_HANDLE
    std::u16string path;        // File: the upper-cased full path; Search: the folder
    uint64_t position;          // File: the write position
    DWORD access;               // File: the access it was opened with
    DWORD share;                // File: the sharing it allows
    uint64_t fileId;            // File: the identity of the entry it is open on
    std::vector<WIN32_FIND_DATAW> matches;  // Search: what is left to hand out
    size_t nextMatch;
};

HANDLE NewHandle(const Handle& handle);
Handle* LookupHandle(HANDLE handle);  // null for an unknown or closed handle
void FreeHandle(HANDLE handle);

// The console's side of the calls that reach several kinds of object.
HANDLE OpenConsoleInput();
BOOL WriteStream(Handle& stream, HANDLE handle, const void* buffer, DWORD size, LPDWORD written);

// The volume's side (fake_volume.cpp).
void ResetVolume();
// With FILE_FLAG_BACKUP_SEMANTICS a folder opens too, and is held: it
// cannot be removed while it is open.
HANDLE CreateDiskFile(LPCWSTR fileName, DWORD access, DWORD share, DWORD disposition, DWORD flags);
BOOL WriteDiskFile(Handle& file, const void* buffer, DWORD size, LPDWORD written);
BOOL CloseDiskFile(Handle& file);

// The folders' entry slots (fake_slots.cpp), by upper-case folder key. Take
// is false, and nothing taken, where the folder would need more clusters than
// `freeClusters` holds; what it takes is counted off there.
void ResetSlots();
bool TakeFolderSlots(const std::u16string& folderKey, const std::u16string& name, uint64_t& freeClusters);
void FreeFolderSlots(const std::u16string& folderKey, const std::u16string& name);

void ResetConsole();
void ResetProcess();
void ResetText();  // fake_text.cpp
void ResetMemory();  // fake_memory.cpp
void ResetSpeech();  // fake_speech.cpp
// What fake::SetCommitSettles set, kept by fake_volume.cpp.
bool CommitSettles();

// The current directory ("C:\" or "C:\Work"), kept by fake_text.cpp.
const std::u16string& CurrentDirectoryPath();

// Sets the last error and returns the failure value the caller passes.
template <typename T>
T Fail(DWORD code, T value) {
    SetLastError(code);
    return value;
}

}  // namespace fake
