// The backend's one loop for a write that stores part of its bytes. write()
// may store less than asked (a signal after the first byte, a pipe's
// capacity, the last blocks of a volume), so it is called again for the rest,
// in pieces, until all of it is stored or the system refuses.
#include "platform/unix/write_all.h"

#include <unistd.h>

#include <cerrno>

#include "platform/unix/retry.h"

namespace native {
namespace {

// A buffer larger than this reaches the system as writes of this size, cut
// from where the buffer begins, whatever its position in the file: the
// kernel then copies it into the page cache in small folios, which costs it
// least. The program's slices (53,687,091 bytes, not a whole number of
// pages) start all but the first at offsets that are not page-aligned, so
// each 1 MiB write fills a run of folios of 4 KiB up to 512 KiB (a fill of a
// 2 GiB ext4 image: about 17,000 folios, per the kernel's page-cache
// tracepoint); one write per slice fills 2 MiB folios (935 of them), and
// 1 MiB writes on 1 MiB boundaries fill 1 MiB folios (1,896). Filling 2 GiB
// images from the zero page, on loop devices with direct I/O (12 shuffled
// rounds, median CPU time in seconds [range]):
//
//                         ext4              XFS               btrfs             tmpfs
//   one write per slice   1.97 [0.62-3.97]  0.48 [0.21-0.83]  2.16 [1.82-2.62]  1.29 [1.11-2.56]
//   1 MiB, on boundaries  1.01 [0.53-3.78]  0.32 [0.20-1.35]  2.16 [1.78-3.36]  1.24 [1.06-2.66]
//   1 MiB, from the start 0.68 [0.53-2.19]  0.30 [0.24-0.72]  2.05 [1.77-2.61]  1.25 [1.10-1.50]
//   2 MiB, from the start 0.82 [0.63-2.20]  0.25 [0.21-0.76]  2.14 [1.77-2.33]  1.21 [1.14-2.05]
//
// 2 MiB pieces on their boundaries and 512 KiB on theirs did no better (5 and
// 7 rounds: ext4 0.81 and 1.07, XFS 0.60 and 0.49). Why the large folios cost
// more is not established: this machine is a virtual one whose memory
// balloon hands free blocks of 2 MiB and more back to its host, which may make
// the pages of a large folio slow to touch the first time. A buffer of at
// most one piece (every text, a small work file) is one write. The Windows
// build hands each slice to the system in one WriteFile, as it always did: no
// measurement on Windows could be made to say what pieces would do there.
constexpr size_t WRITE_PIECE_BYTES = size_t{1} << 20;

}  // namespace

size_t WriteAllOf(int fd, const char* bytes, size_t size, int& error) {
    size_t done = 0;
    error = 0;
    while (done < size) {
        size_t left = size - done;
        ssize_t n = RetryInterrupted(
            [&] { return write(fd, bytes + done, left < WRITE_PIECE_BYTES ? left : WRITE_PIECE_BYTES); });
        if (n <= 0) {
            error = n < 0 ? errno : 0;
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

}  // namespace native
