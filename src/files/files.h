// Work-file output, folder and file queries, deletion.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/work_file.h"
#include "text/text.h"

// Names an open file in the file table; NextFileNumber hands out 1 to 32767.
typedef int16_t FileNumber;

// The program's truth values.
constexpr int32_t TRUE_VALUE = -1;
constexpr int32_t FALSE_VALUE = 0;

FileNumber NextFileNumber();
// What became of an open. Only OPEN_DONE leaves a file that the open made;
// after the others the name is not the caller's.
enum OpenOutcome : int32_t {
    OPEN_DONE = 0,
    OPEN_NAME_TAKEN = 1,   // something is at the name already: not ours
    OPEN_FAILED = 2,       // nothing was created, for another reason
    OPEN_VOLUME_FULL = 4,  // nothing was created: the volume has no room for a file
};
// The path is the target folder's text followed by the name.
OpenOutcome OpenForOutput(const ByteText& path, FileNumber number);
// A failed allocation gives the empty text.
ByteText RepeatByte(uint32_t count, uint8_t value);
// Zero bytes for the fill's writes, kept while the size of the writes stays
// the same and released when another size is asked for or the record goes.
struct ZeroBlock {
    const char* bytes = nullptr;
    uint32_t size = 0;

    ZeroBlock() = default;
    ZeroBlock(const ZeroBlock&) = delete;
    ZeroBlock& operator=(const ZeroBlock&) = delete;
    ~ZeroBlock();
};
// `count` zero bytes, valid until the block is released or asked for another
// size. A block that cannot be had gives nothing to write.
std::string_view ZerosOfSize(ZeroBlock& block, uint32_t count);
void ReleaseZeros(ZeroBlock& block);
// Returns the number of bytes that reached the file. The bytes are the
// caller's, a text or a zero block, and stay so. `deviceRefused`, where
// given, tells whether the system refused the rest for a reason other than a
// full volume (an I/O error of the device, say), which no later file mends.
uint32_t WriteText(FileNumber number, std::string_view text, bool* deviceRefused = nullptr);
// Has the system give a new work file, before its first write, the blocks
// for `bytes` bytes at once, where it would otherwise set a larger stretch
// aside that no later file and no trim reaches. A refusal changes nothing:
// the writes take their blocks as they would have.
void AllocateBlocks(FileNumber number, int64_t bytes);
// Puts the data written so far on the disk; called before CloseFile. False
// when the system refused: the data may never reach the device (a thin disk
// out of space, an I/O error), whatever the writes said.
bool FlushFile(FileNumber number);
void CloseFile(FileNumber number);
// Cuts up to `bytes` off the end of an open work file, through the handle its
// open gave; returns the bytes given back (0 when the number is not open or
// the system refuses). The write position is the new end. With 0 bytes the
// end is set where it is.
int64_t ShortenFile(FileNumber number, int64_t bytes);

// Remembers the identity of a file OpenForOutput has just created, by its path.
void RememberOwnFile(const ByteText& path, const FileIdentity& identity);
// What the restore made of a work file's name.
enum OwnFileOutcome : int32_t {
    OWN_FILE_GONE = 0,      // nothing is at the name: the system says so
    OWN_FILE_DELETED = 1,   // the run's own file was there, and now the system says the name is gone
    OWN_FILE_NOT_OURS = 2,  // another's entry is at the name, and is left as it is
    OWN_FILE_LEFT = 3,      // the run's own file may still be there: the delete failed, or the system cannot tell
    // The run's own file is still there: its delete needed room the volume
    // had not (the POSIX layer moves a file before it deletes it, and on a
    // full NTFS a file whose record is full has no room for the move). Worth
    // a second try once other files are gone.
    OWN_FILE_NO_ROOM = 4,
};
// Deletes the file at the path only when it is the very file this process
// created there.
OwnFileOutcome DeleteOwnFile(const ByteText& path);
