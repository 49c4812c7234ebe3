// Work files: created new in the held target folder, written, flushed,
// shortened and closed.
//
// A work file is made through the folder's descriptor (held_folder.h), never
// by its path, owner-only (0600), and only where nothing is at its name: in a
// folder others can write to, such as /tmp, a link planted under a work
// file's name must not make the wipe write into the file it points to, and a
// file of someone else's at the name must not be taken for the run's own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>

#include "fault_of.h"
#include "held_folder.h"
#include "identity.h"
#include "open_work_file.h"
#include "retry.h"
#include "write_all.h"
#include "writeback.h"

static_assert(sizeof(off_t) == 8, "file positions beyond 2 GiB need a 64-bit off_t");

namespace {

constexpr mode_t WORK_FILE_MODE = S_IRUSR | S_IWUSR;
static_assert(WORK_FILE_MODE == 0600, "work files are the owner's alone");

// O_EXCL: any entry at the name (a file, a link, even one that leads
// nowhere, a FIFO, a folder) fails the create with EEXIST, and none of them
// is opened or followed. O_NOFOLLOW says the same of a link once more.
// O_NONBLOCK: where a file system's own create (FUSE, a network file system)
// opens something other than a new file after all, a FIFO there does not
// hold the open until a reader comes; it is cleared again at once.
constexpr int CREATE_FLAGS = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;

// The most one write hands over, as the boundary's count of written bytes
// can say it.
constexpr size_t LONGEST_WRITE_BYTES = UINT32_MAX;

// The create failed before any file was made.
CreatedWorkFile NoFile(Fault fault) { return CreatedWorkFile{fault, WorkFileRef{0}, FileIdentity{false, 0, 0}, false}; }

// The answer of a write that stored fewer bytes than asked: `error` is the
// errno of the write that failed, 0 where one stored nothing, which is the
// volume's way of saying it has no room left.
Fault ShortWriteFault(int error) { return error == 0 ? Fault::NoRoom : native::FaultOfErrno(error); }

}  // namespace

using namespace native;

CreatedWorkFile CreateWorkFile(const std::string& path) {
    PlaceInFolder place;
    // A NUL would end the name early, and name another file.
    if (!PlaceOf(path, place) || place.name.find('\0') != std::string::npos) return NoFile(Fault::Other);
    OpenWorkFile* file = new (std::nothrow) OpenWorkFile{-1, 0};
    if (file == nullptr) return NoFile(Fault::Other);
    file->fd = RetryInterrupted([&] { return openat(place.folder, place.name.c_str(), CREATE_FLAGS, WORK_FILE_MODE); });
    if (file->fd < 0) {
        Fault fault = FaultOfErrno(errno);
        delete file;
        return NoFile(fault);
    }
    // From here the file exists and is the run's own, so the create answers
    // None whatever the looks at it say: a file left unreported could not be
    // deleted by the restore. A flag left set changes nothing on a regular
    // file.
    int statusFlags = fcntl(file->fd, F_GETFL);
    if (statusFlags != -1) fcntl(file->fd, F_SETFL, statusFlags & ~O_NONBLOCK);
    struct stat status;
    bool onDisk = fstat(file->fd, &status) == 0 && S_ISREG(status.st_mode);
    return CreatedWorkFile{Fault::None, RefOf(file), IdentityOf(file->fd), onDisk};
}

// The bytes go to the system in the pieces of the one write loop
// (write_all.h); a large write's write-out starts as soon as it is stored.
WrittenBytes WriteWorkFile(WorkFileRef ref, const char* bytes, size_t count) {
    OpenWorkFile* file = FileOf(ref);
    if (file == nullptr) return WrittenBytes{Fault::Other, 0};
    size_t asked = count < LONGEST_WRITE_BYTES ? count : LONGEST_WRITE_BYTES;
    int error = 0;
    size_t done = WriteAllOf(file->fd, bytes, asked, error);
    StartWriteback(*file, done);
    Fault fault = done == asked ? Fault::None : ShortWriteFault(error);
    return WrittenBytes{fault, static_cast<uint32_t>(done)};
}

// fsync: the file's data and the blocks that hold it are on the device when
// it returns. Until then a file system that allocates late (ext4, XFS, btrfs)
// may hold the data in memory only, and a file deleted in that state drops
// it unwritten. A write-out the device refused before (writeback.cpp) fails
// the flush as much as one the fsync meets. The file's pages are then clean,
// and the cache lets go of them: the program never reads a file it flushes,
// and the next work file's pages come from memory just freed rather than
// from memory the system has not touched for a while. Two work files of
// 2 GiB on a 4 GiB ext4 image, in 5 shuffled rounds: 3.62 s [2.73-5.14] wall
// and 1.83 s [1.56-2.84] CPU with the pages let go, 4.55 s [3.72-6.45] and
// 2.78 s [2.42-3.08] without. The hint changes nothing the program sees, so
// its answer is not judged.
Fault FlushWorkFile(WorkFileRef ref) {
    OpenWorkFile* file = FileOf(ref);
    if (file == nullptr) return Fault::Other;
    int refused = RetryInterrupted([&] { return fsync(file->fd); }) != 0 ? errno : 0;
    int keptRefusal = TakeWritebackError(*file);
    if (refused == 0) refused = keptRefusal;
    if (refused != 0) return FaultOfErrno(refused);
    posix_fadvise(file->fd, 0, 0, POSIX_FADV_DONTNEED);
    return Fault::None;
}

FilePosition WritePosition(WorkFileRef ref) {
    OpenWorkFile* file = FileOf(ref);
    if (file == nullptr) return FilePosition{Fault::Other, -1};
    off_t at = lseek(file->fd, 0, SEEK_CUR);
    if (at < 0) return FilePosition{FaultOfErrno(errno), -1};
    return FilePosition{Fault::None, at};
}

// The end first: where the system refuses it, the position stays at the
// file's end, as the file is.
Fault SetWorkFileEnd(WorkFileRef ref, int64_t at) {
    OpenWorkFile* file = FileOf(ref);
    if (file == nullptr || at < 0) return Fault::Other;
    if (RetryInterrupted([&] { return ftruncate(file->fd, at); }) != 0) return FaultOfErrno(errno);
    if (lseek(file->fd, at, SEEK_SET) < 0) return FaultOfErrno(errno);
    return Fault::None;
}

// Linux releases the descriptor even when close reports an error, so it is
// never closed twice.
void CloseWorkFile(WorkFileRef ref) {
    OpenWorkFile* file = FileOf(ref);
    if (file == nullptr) return;
    close(file->fd);
    delete file;
}
