// The run's own files as the program uses them: a work file created new in
// the held target folder, given its blocks, written, flushed, shortened and
// closed; later deleted at its name only while the file there is the very
// one the run created; and the zero bytes the fill writes from.
//
// A path here is the held target folder's text (ending with the separator)
// followed by the file's name, bytes as the program prints them; the system
// reads it anew on each call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/fault.h"

// An open work file, as the create gave it; valid until it is closed.
struct WorkFileRef {
    intptr_t id;
};

// What tells the file created at a name from any file put there later. The
// backend's own numbers: the program keeps the record by the path it was
// created at and hands it back to the delete, which compares it.
struct FileIdentity {
    bool known;  // false: the system could not tell it, and no file is ever taken for this one
    uint64_t volume;
    uint64_t file;
};

struct CreatedWorkFile {
    // NameTaken: something is at the name already, and is another's.
    // NoRoom: the volume has no room for one more file. Anything else: no
    // file was made (a path the system takes for no file's, a folder taken
    // away, a volume that takes no writes). Only None leaves a file.
    Fault fault;
    WorkFileRef file;
    FileIdentity identity;
    // A file on a disk, rather than a device or a pipe at the name: only such
    // a file keeps data on the volume, so only it is flushed, shortened, and
    // has its compression turned off.
    bool onDisk;
};
// Always a new file: whatever is at the name already (a file of an earlier
// run or of someone else, a link, a FIFO, a folder) is neither opened,
// emptied nor followed.
CreatedWorkFile CreateWorkFile(const std::string& path);

// Has the system give the new file the blocks for `bytes` bytes at once,
// before its first write, where it would otherwise set a larger stretch
// aside that no later file and no trim reaches. A request only: a refusal
// changes nothing.
Fault AllocateWorkFileBlocks(WorkFileRef file, int64_t bytes);

// Turns the file system's compression off for the file, which holds no data
// yet. NotOffered or another fault where the volume has no compression.
Fault TurnCompressionOff(WorkFileRef file);

struct WrittenBytes {
    // NoRoom: the volume, a quota or a size limit took no more, and another
    // file may still take the rest. Any other fault is the device's refusal,
    // which no later file mends.
    Fault fault;
    uint32_t bytes;  // what reached the file, a failed write included
};
// One write of the bytes at the write position; a count beyond what one
// write carries is written up to that limit and comes back short.
WrittenBytes WriteWorkFile(WorkFileRef file, const char* bytes, size_t count);

// Puts the data written so far on the disk. A fault means it may never reach
// the device (a thin disk out of space, an I/O error), whatever the writes said.
Fault FlushWorkFile(WorkFileRef file);

struct FilePosition {
    Fault fault;
    int64_t at;  // bytes from the file's start
};
// The write position, which is the file's end after sequential writing.
FilePosition WritePosition(WorkFileRef file);
// Moves the write position to `at` and ends the file there.
Fault SetWorkFileEnd(WorkFileRef file, int64_t at);

void CloseWorkFile(WorkFileRef file);

// What became of the delete of a work file's name.
enum class DeleteOutcome : uint8_t {
    Gone,     // nothing is at the name: the system says so
    Deleted,  // the run's own file was there, and now the system says the name is gone
    NotOurs,  // another's entry is at the name, and is left as it is
    Left,     // the run's own file may still be there: the delete failed, or the system cannot tell
    // The run's own file is still there: its delete needed room the volume
    // had not. Worth a second try once other files are gone.
    NoRoom,
};
// Deletes the file at the path only when it is the very file `own` names, so
// that nothing can take its place between the check and the delete. `own` is
// null where the run created no file at the path: whatever is there is
// another's.
DeleteOutcome DeleteOwnWorkFile(const std::string& path, const FileIdentity* own);

// `count` zero bytes the program only reads, in memory the system hands out
// already zero; null when the system has none to give.
const char* ZeroBytes(uint32_t count);
// Gives back memory ZeroBytes gave, with the count it was asked for.
void ReleaseZeroBytes(const char* bytes, uint32_t count);
