// The limit the wipe is measured against: one file, one zero block allocated
// once and reused, written with the same block size as the wipe's full-size
// writes until the volume takes no more, then deleted. Nothing else: no
// console, no title, no re-query of the free space.
//
//   fill_limit FILE     prints the bytes written; exit 0 when the volume
//                       filled up, 1 on any other failure
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr size_t BLOCK_BYTES = 53687091;  // 2,147,483,640 / 40

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fill_limit FILE\n");
        return 1;
    }
    const char* path = argv[1];
    // Value-initialised, so every page of the block is really there, as it is
    // for a block the wipe fills with zeros itself.
    std::vector<char> block(BLOCK_BYTES);
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "fill_limit: %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    long long total = 0;
    int result = 0;
    bool full = false;
    while (!full) {
        // A short write means the volume is nearly full; the rest of the block
        // goes in the next call, which then fails with ENOSPC.
        size_t done = 0;
        while (done < block.size()) {
            ssize_t n = write(fd, block.data() + done, block.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
                total += n;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                if (n < 0 && errno != ENOSPC && errno != EDQUOT) {
                    std::fprintf(stderr, "fill_limit: write: %s\n", std::strerror(errno));
                    result = 1;
                }
                full = true;
                break;
            }
        }
    }
    if (close(fd) != 0 && errno != ENOSPC) {
        std::fprintf(stderr, "fill_limit: close: %s\n", std::strerror(errno));
        result = 1;
    }
    if (unlink(path) != 0) {
        std::fprintf(stderr, "fill_limit: unlink: %s\n", std::strerror(errno));
        result = 1;
    }
    std::printf("%lld\n", total);
    return result;
}
