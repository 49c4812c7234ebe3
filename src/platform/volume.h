// The volume that holds the target folder: its figures, its commit, its trim,
// and how its file system keeps a folder's deleted entries.
//
// Each is asked afresh on every call, of the volume of the folder itself: a
// mounted folder, a junction to another drive or a folder of a network share
// answers for its own volume, not for the drive letter's.
#pragma once

#include <cstdint>

#include "platform/fault.h"
#include "platform/folder.h"

struct VolumeReading {
    Fault fault;
    int64_t totalBytes;
    // What this process may fill: a disk quota counts, as it does for the
    // work files.
    int64_t freeBytes;
    // Free space the file system keeps from every writer, this process
    // included (ext4's reserved clusters, XFS's reserve pool), which only a
    // trim reaches; 0 where the system tells of none.
    int64_t keptFromAllBytes;
};
VolumeReading ReadVolume(Folder folder);

// Has the file system write out and commit what it still holds pending, so
// that the space freed by deleted files counts as free at once. NotOffered
// where the system offers this process no commit (on Windows, a volume the
// user may not open): nothing has happened then, and nothing is lost. Any
// other fault is a commit that was made and failed (an I/O error, a volume
// gone read-only): what the file system held, the deletes among it, may not
// be on the device. Called once the deletes in the folder are done.
Fault CommitVolume(Folder folder);

struct Trimmed {
    Fault fault;
    uint64_t trimmedBytes;  // as the system reports it
};
// Tells the device that every free block of the volume holds nothing of use
// (a discard), which reaches what no file can overwrite. A fault where the
// system refuses (no right), cannot (the device or the file system discards
// nothing) or has no such call (Windows has none for a program): nothing has
// happened then.
Trimmed TrimFreeSpace(Folder folder);

// How the file system keeps a folder's deleted entries: FAT and exFAT keep a
// deleted file's name in its slots, marked free, until a new entry takes them.
enum class EntryKeeping : uint8_t { Other, Fat, ExFat };
struct FolderEntries {
    EntryKeeping keeping;  // Other also where the system cannot tell
    // The longest name, in UTF-16 units, that a file in the folder can be
    // made with: its path must stay within what the system opens.
    int64_t longestNameUnits;
};
FolderEntries ReadFolderEntries(Folder folder);
