// ext4's settings of one mounted file system, under /sys/fs/ext4/<device>/,
// for the device that holds a descriptor's file.
#include "ext4.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

namespace native {

bool ReadExt4Setting(int fd, const char* name, uint64_t& value) {
    struct stat here;
    if (fstat(fd, &here) != 0) return false;
    // /sys/dev/block/MAJOR:MINOR links to the device's own folder, whose
    // last name is the one ext4 files its settings under.
    char link[64];
    std::snprintf(link, sizeof link, "/sys/dev/block/%u:%u", major(here.st_dev), minor(here.st_dev));
    char target[PATH_MAX];
    ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0) return false;
    target[length] = '\0';
    std::string device(target);
    device = device.substr(device.find_last_of('/') + 1);
    std::FILE* file = std::fopen(("/sys/fs/ext4/" + device + "/" + name).c_str(), "r");
    if (file == nullptr) return false;
    unsigned long long read = 0;
    bool known = std::fscanf(file, "%llu", &read) == 1;
    std::fclose(file);
    value = read;
    return known;
}

}  // namespace native
