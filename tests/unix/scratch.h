// Scratch places for the native backend's tests: a folder of the test's own
// under /tmp, and volumes the test makes and removes itself (a tmpfs, or a
// file-system image on a loop device of its own: made through
// /dev/loop-control, numbered from 200 on, never one another program may
// have bound), each checked with `mountpoint -q` before it is used.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/folder.h"

namespace scratch {

// Root may mount; under CI no test may be skipped for want of it.
inline bool MayMount() { return geteuid() == 0; }
#define SCRATCH_NEED_ROOT()                                                                    \
    do {                                                                                       \
        if (!scratch::MayMount()) {                                                            \
            const char* ci = std::getenv("CI");                                                \
            if (ci != nullptr && *ci != '\0' && std::string(ci) != "false") FAIL() << "needs root"; \
            GTEST_SKIP() << "needs root to mount a scratch volume";                            \
        }                                                                                      \
    } while (0)

inline bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

inline void RemoveTree(const std::string& path) {
    nftw(path.c_str(), [](const char* entry, const struct stat*, int, struct FTW*) { return remove(entry); }, 16,
         FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

// A folder of the test's own, removed with all it holds.
class Folder {
public:
    Folder() {
        char pattern[] = "/tmp/nullmark-unix-XXXXXX";
        if (mkdtemp(pattern) != nullptr) path_ = pattern;
    }
    ~Folder() {
        if (!path_.empty()) RemoveTree(path_);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A mounted volume at `mountPoint` (a folder it makes): a tmpfs of
// `options`, or an image of `megabytes` made by `mkfs` (a command to which
// the image's path is added) on a loop device of the test's own, mounted as
// `type` (or by the FUSE program "mount.NAME" named there). Whatever holds
// the volume open must let go before it is destroyed.
class Volume {
public:
    static constexpr int FIRST_LOOP = 200;

    Volume(const std::string& mountPoint, const std::string& options) : mountPoint_(mountPoint) {
        mounted_ = mkdir(mountPoint.c_str(), 0755) == 0 &&
                   mount("nullmark-unix-test", mountPoint.c_str(), "tmpfs", 0, options.c_str()) == 0 && Check();
    }
    Volume(const std::string& mountPoint, const std::string& type, const std::string& mkfs, int megabytes)
        : mountPoint_(mountPoint), image_(mountPoint + ".img") {
        if (!Run("truncate -s " + std::to_string(megabytes) + "M '" + image_ + "' && " + mkfs + " '" + image_ +
                 "' >/dev/null 2>&1"))
            return;
        if (mkdir(mountPoint.c_str(), 0755) != 0 || !Attach()) return;
        std::string device = "/dev/loop" + std::to_string(loop_);
        // A file system in user space is mounted by its own program.
        if (type.rfind("mount.", 0) == 0)
            mounted_ = Run(type + " '" + device + "' '" + mountPoint + "' >/dev/null 2>&1") && Check();
        else
            mounted_ = mount(device.c_str(), mountPoint.c_str(), type.c_str(), 0, nullptr) == 0 && Check();
    }
    ~Volume() {
        if (mounted_ && umount2(mountPoint_.c_str(), 0) != 0) std::fprintf(stderr, "could not unmount %s\n", mountPoint_.c_str());
        if (loopFd_ >= 0) {
            ioctl(loopFd_, LOOP_CLR_FD, 0);
            close(loopFd_);
        }
        if (loop_ >= 0) RemoveLoop();
        if (!image_.empty()) unlink(image_.c_str());
        rmdir(mountPoint_.c_str());
    }
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& path() const { return mountPoint_; }
    const std::string& image() const { return image_; }
    std::string device() const { return "/dev/loop" + std::to_string(loop_); }

private:
    bool Check() { return Run("mountpoint -q '" + mountPoint_ + "'"); }

    // A new device, bound to the image at once; one that another program
    // took in the moment after it was made is left to it.
    bool Attach() {
        int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        if (control < 0) return false;
        for (int n = FIRST_LOOP; n < 1000 && loopFd_ < 0; ++n) {
            int made = ioctl(control, LOOP_CTL_ADD, n);
            if (made < 0) continue;
            std::string device = "/dev/loop" + std::to_string(made);
            int fd = -1;
            for (int wait = 0; wait < 50 && fd < 0; ++wait) {
                fd = open(device.c_str(), O_RDWR | O_CLOEXEC);
                if (fd < 0) usleep(100000);
            }
            int image = open(image_.c_str(), O_RDWR | O_CLOEXEC);
            struct loop_config config = {};
            config.fd = static_cast<__u32>(image);
            bool bound = fd >= 0 && image >= 0 && ioctl(fd, LOOP_CONFIGURE, &config) == 0;
            if (image >= 0) close(image);
            if (bound) {
                loop_ = made;
                loopFd_ = fd;
            } else if (fd >= 0) {
                close(fd);
                if (errno != EBUSY) ioctl(control, LOOP_CTL_REMOVE, made);
            }
        }
        close(control);
        return loopFd_ >= 0;
    }

    void RemoveLoop() {
        int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        for (int attempt = 0; control >= 0 && attempt < 50; ++attempt) {
            if (ioctl(control, LOOP_CTL_REMOVE, loop_) == 0 || errno == ENODEV) break;
            usleep(100000);
        }
        if (control >= 0) close(control);
    }

    std::string mountPoint_, image_;
    int loop_ = -1, loopFd_ = -1;
    bool mounted_ = false;
};

// Holds the target folder for a scope, and lets it go before the volume
// under it is unmounted (declare it after the volume).
struct HeldTarget {
    explicit HeldTarget(const std::string& path) : held(HoldTargetFolder(path)) {}
    ~HeldTarget() { ReleaseTargetFolder(held.folder); }
    HeldTarget(const HeldTarget&) = delete;
    HeldTarget& operator=(const HeldTarget&) = delete;
    HeldFolder held;
};

}  // namespace scratch
