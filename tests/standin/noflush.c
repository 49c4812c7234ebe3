/* A test-only preload library: every flush a program asks for returns at
 * once, done, without flushing anything (as Debian's eatmydata does). With it
 * the real Nullmark becomes the stand-in that fills without its flushes:
 * work files deleted before the system wrote them out take their zeros with
 * them. Built without the C library, so that one source gives the 64-bit
 * library for the Linux build and the 32-bit one for Wine's processes.
 * Never shipped, never installed. */
int fsync(int fd) { (void)fd; return 0; }
int fdatasync(int fd) { (void)fd; return 0; }
int syncfs(int fd) { (void)fd; return 0; }
void sync(void) {}
int sync_file_range(int fd, long long offset, long long bytes, unsigned int flags) {
    (void)fd; (void)offset; (void)bytes; (void)flags;
    return 0;
}
