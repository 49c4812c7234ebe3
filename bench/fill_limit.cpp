// The limit the wipe is measured against: one file written with the same
// block size as the wipe's full-size writes until the volume takes no more,
// its data forced to the disk, then deleted and the deletion committed.
// Nothing else: no console, no title, no re-query of the free space.
//
//   fill_limit [-n] [-u] FILE
//
//   (default)  one block the program fills with zeros itself, allocated once
//              and reused, the way a write loop is usually written; fsync
//              before the close, syncfs after the unlink, as the wipe flushes
//              every work file and commits the volume after its restore
//   -n         no flush: the file is closed and deleted with whatever the
//              system still holds in memory, which shows what the flushes cost
//   -u         the block the wipe writes from: an anonymous read-only mapping,
//              its pages mapped at once and never written, so every one of
//              them is the kernel's zero page; the same loop with what the
//              wipe saves on its block
//
// Prints the bytes written; exit 0 when the volume filled up, 1 on any other
// failure.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t BLOCK_BYTES = 53687091;  // 2,147,483,640 / 40

int Fail(const char* what, const std::string& path) {
    std::fprintf(stderr, "fill_limit: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    bool flush = true;
    bool unwritten = false;
    int first = 1;
    for (; first < argc && argv[first][0] == '-'; ++first) {
        if (std::strcmp(argv[first], "-n") == 0) flush = false;
        else if (std::strcmp(argv[first], "-u") == 0) unwritten = true;
        else break;
    }
    if (first != argc - 1) {
        std::fprintf(stderr, "usage: fill_limit [-n] [-u] FILE\n");
        return 1;
    }
    const std::string path = argv[first];
    const std::string folder = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/') + 1);

    std::vector<char> heap;
    const char* block = nullptr;
    if (unwritten) {
        void* mapped = mmap(nullptr, BLOCK_BYTES, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (mapped == MAP_FAILED) return Fail("mmap", "");
        block = static_cast<const char*>(mapped);
    } else {
        heap.assign(BLOCK_BYTES, 0);  // every page written, so every page is there
        block = heap.data();
    }

    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return Fail("open", path);
    long long total = 0;
    int result = 0;
    bool full = false;
    while (!full) {
        // A short write means the volume is nearly full; the rest of the block
        // goes in the next call, which then fails with ENOSPC.
        size_t done = 0;
        while (done < BLOCK_BYTES) {
            ssize_t n = write(fd, block + done, BLOCK_BYTES - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
                total += n;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                if (n < 0 && errno != ENOSPC && errno != EDQUOT) result = Fail("write", path);
                full = true;
                break;
            }
        }
    }
    if (flush && fsync(fd) != 0) result = Fail("fsync", path);
    if (close(fd) != 0 && errno != ENOSPC) result = Fail("close", path);
    if (unlink(path.c_str()) != 0) result = Fail("unlink", path);
    if (flush) {
        int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0 || syncfs(dir) != 0) result = Fail("syncfs", folder);
        if (dir >= 0) close(dir);
    }
    std::printf("%lld\n", total);
    return result;
}
