// Writing a large write out while the next one is copied.
//
// A write only copies its bytes into the page cache, and a file system that
// allocates late writes nothing of a work file before its flush unless the
// cache holds more dirty data than the kernel's background threshold (a tenth
// of the available memory by default: more than a 2 GiB work file on a
// machine with 24 GiB). Copying and writing out then take turns: the device
// idles while a work file is copied, and the copy waits while the flush
// writes. So the writeback of each large write is started as soon as it is
// stored, and the device writes one slice while the program copies the next.
// Before it goes on, the program waits for the write-out of the slice before
// the last one, which keeps at most about three slices of each work file
// dirty or in flight whatever the device's speed, and gives the device two
// slices to work on while it waits. The flush stays what puts the file on the
// disk: these calls only make it find less to do.
//
// The fill of 2 and 8 GiB images on loop devices of their own with direct
// I/O, alternating with the same build without these calls (6 to 9 rounds,
// medians of the rounds' ratios to it, wall / CPU time): ext4 0.78 / 1.27
// and 0.92 / 1.24, XFS 0.81 / 1.11 and 0.83 / 1.10, btrfs 0.88 / 0.97 and
// 0.94 / 1.10; a tmpfs has no writeback, and the calls do nothing there.
// The CPU time is the write-out's own, done here instead of in the flush or
// the kernel's flusher threads. Tried and left: the start alone, without the
// wait (about the same, with nothing to bound the dirty memory); a wait for
// the slice just before (ext4 8 GiB 1.12); a start every fourth slice (ext4
// 2 GiB 1.06, XFS 0.98); dropping each slice from the cache once written out
// (CPU 1.2 to 1.5 times the old on ext4, against about 1.1 without).
#include "writeback.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "retry.h"

namespace native {
namespace {

// Smaller writes (texts, small work files) are left to the flush.
constexpr size_t WRITEBACK_MIN_BYTES = size_t{1} << 20;
// How many slices after the one being written out the program waits for it.
constexpr off_t SLICES_IN_FLIGHT = 2;

// The answers of sync_file_range that say the descriptor holds no pages to
// write (a pipe, a terminal, a character device), not that data was lost.
bool NothingToWrite(int error) { return error == ESPIPE || error == EINVAL || error == EBADF; }

}  // namespace

void StartWriteback(OpenWorkFile& file, size_t written) {
    if (written < WRITEBACK_MIN_BYTES) return;
    off_t end = lseek(file.fd, 0, SEEK_CUR);
    if (end < 0) return;
    off_t length = static_cast<off_t>(written);
    off_t start = end - length;
    // Only a start: a failure here leaves the pages dirty for the flush.
    sync_file_range(file.fd, start, length, SYNC_FILE_RANGE_WRITE);
    off_t earlier = start - SLICES_IN_FLIGHT * length;
    if (earlier < 0) return;
    // The wait reports a write-out the device refused, anywhere in the file
    // since the last look, and the kernel then tells the flush no more of
    // it; so the refusal is kept for the file's flush.
    int waited = RetryInterrupted(
        [&] { return sync_file_range(file.fd, earlier, length, SYNC_FILE_RANGE_WAIT_BEFORE); });
    if (waited != 0 && !NothingToWrite(errno) && file.writebackError == 0) file.writebackError = errno;
}

int TakeWritebackError(OpenWorkFile& file) {
    int error = file.writebackError;
    file.writebackError = 0;
    return error;
}

}  // namespace native
