/* A test-only stand-in for Nullmark that prints the lines of a whole run and
 * writes nothing: no work file, no byte of the free space. The end-to-end
 * suite runs its rows with it (tests/e2e/standin.sh) to show that each row
 * fails for a program that wipes nothing. Never shipped, never installed.
 *
 * Built for Linux (cc) and for Windows (i686-w64-mingw32-gcc, run under
 * Wine). The lines follow the real program's: the banner, the Escape hint,
 * the volume's size and free space as the real build would read them, one
 * complete progress line ending in 0 bytes free, the restore line with its
 * dot, the free space read again, and on Linux a trim line where the system
 * would let the real build trim (it probes with a trim of no length, which
 * discards nothing). */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <errno.h>
#include <stdlib.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

/* Each build's line end: CR LF on Windows, LF on Linux. */
#ifdef _WIN32
#define END "\r\n"
#else
#define END "\n"
#endif

static void line(const char *text) { fputs(text, stdout); fputs(END, stdout); }

static const char *grouped(uint64_t n, char *out) {
    char digits[32];
    int count = snprintf(digits, sizeof digits, "%llu", (unsigned long long)n), at = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && (count - i) % 3 == 0) out[at++] = ',';
        out[at++] = digits[i];
    }
    out[at] = '\0';
    return out;
}

#ifdef _WIN32
static int figures(const char *folder, uint64_t *total, uint64_t *free_bytes) {
    ULARGE_INTEGER caller, all, allFree;
    if (!GetDiskFreeSpaceExA(folder, &caller, &all, &allFree)) return 0;
    *total = all.QuadPart;
    *free_bytes = caller.QuadPart;
    return 1;
}
#else
/* The real build's free figure: f_bavail, and for root on ext4 the free
 * blocks less the clusters ext4 keeps even from root. */
static int figures(const char *folder, uint64_t *total, uint64_t *free_bytes) {
    struct statvfs v;
    struct statfs kind;
    if (statvfs(folder, &v) != 0 || statfs(folder, &kind) != 0) return 0;
    uint64_t blocks = v.f_bavail;
    if (geteuid() == 0 && kind.f_type == EXT4_SUPER_MAGIC) {
        struct stat here;
        char path[128], target[512];
        unsigned long long kept = 0;
        if (stat(folder, &here) == 0) {
            snprintf(path, sizeof path, "/sys/dev/block/%u:%u", major(here.st_dev), minor(here.st_dev));
            ssize_t n = readlink(path, target, sizeof target - 1);
            if (n > 0) {
                target[n] = '\0';
                snprintf(path, sizeof path, "/sys/fs/ext4/%s/reserved_clusters", strrchr(target, '/') + 1);
                FILE *f = fopen(path, "r");
                if (f != NULL) {
                    if (fscanf(f, "%llu", &kept) != 1) kept = 0;
                    fclose(f);
                }
            }
        }
        uint64_t usable = v.f_bfree > kept ? v.f_bfree - kept : 0;
        if (usable > blocks) blocks = usable;
    }
    *total = (uint64_t)v.f_blocks * v.f_frsize;
    *free_bytes = blocks * v.f_frsize;
    return 1;
}

/* Whether the real build's trim would be let through: a trim of no length
 * is refused with EPERM, EOPNOTSUPP or ENOTTY exactly where a whole one is,
 * and otherwise ends with EINVAL or nothing done. */
static int could_trim(const char *folder) {
    /* A device that takes no discard (a loop device with its discard turned
     * off) refuses the real trim, whichever file system asks. */
    struct stat here;
    char path[128];
    unsigned long long most = 1;
    if (stat(folder, &here) == 0) {
        snprintf(path, sizeof path, "/sys/dev/block/%u:%u/queue/discard_max_bytes", major(here.st_dev),
                 minor(here.st_dev));
        FILE *f = fopen(path, "r");
        if (f != NULL) {
            if (fscanf(f, "%llu", &most) != 1) most = 1;
            fclose(f);
        }
    }
    if (most == 0) return 0;
    int fd = open(folder, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return 0;
    struct fstrim_range range = {0, 0, 0};
    int result = ioctl(fd, FITRIM, &range), error = errno;
    close(fd);
    return result == 0 || error == EINVAL;
}
#endif

int main(int argc, char **argv) {
    char target[4096] = "C:\\", a[32], b[32];
    const char *folder = ".";
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc > 1 && argv[1][0] != '\0') target[0] = (char)(argv[1][0] & ~0x20);
    folder = target;
#else
    /* The Linux build names the folder "." stands for by its path. */
    if (argc > 1) folder = argv[1];
    if (realpath(folder, target) == NULL) return 1;
    if (strcmp(target, "/") != 0) strcat(target, "/");
#endif
    uint64_t total, before, after;
    line("Nullmark 20160712");
    if (!figures(folder, &total, &before)) return 3;
    line("Press Escape key to cleanly abort.");
    printf("Size of %s %s bytes" END, target, grouped(total, a));
    printf(" Free space %s bytes" END, grouped(before, b));
    printf("Writing %s00000001.NM! .......... Free space 0 bytes" END, target);
    line("Restoring free space .");
    if (!figures(folder, &total, &after)) return 3;
    printf(" Free space %s bytes" END, grouped(after, a));
#ifndef _WIN32
    if (could_trim(folder)) printf(" Trimmed %s bytes" END, grouped(after, b));
#endif
    fflush(stdout);
    return 0;
}
