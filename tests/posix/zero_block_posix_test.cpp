// The zero block on Linux: writing a full slice from it keeps no memory
// resident, and nothing can write into it.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

#include "console/process.h"
#include "files/files.h"
#include "program_output.h"

namespace {

using expected::FULL_SLICE;
constexpr long ONE_MIB = 1024 * 1024;

long ResidentBytes() {
    long pages = 0, resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return -1;
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = -1;
    std::fclose(statm);
    return resident * sysconf(_SC_PAGESIZE);
}

class ZeroBlockPosix : public testing::Test {};

// The memory file stands in for a file on a tmpfs: the system copies every
// byte of the block into it, and its pages are not the process's.
TEST_F(ZeroBlockPosix, AFullSliceWrittenFromTheBlockKeepsNoMemoryResident) {
    int file = memfd_create("nullmark-slice", MFD_CLOEXEC);
    ASSERT_GE(file, 0);
    // Before the block is made: its pages are mapped at once, and those must
    // be the zero page too.
    long before = ResidentBytes();
    ASSERT_GT(before, 0);
    ZeroBlock block;
    std::string_view zeros = ZerosOfSize(block, FULL_SLICE);
    ASSERT_EQ(zeros.size(), FULL_SLICE);
    size_t done = 0;
    while (done < zeros.size()) {
        ssize_t n = write(file, zeros.data() + done, zeros.size() - done);
        ASSERT_GT(n, 0);
        done += size_t(n);
    }
    EXPECT_LT(ResidentBytes() - before, 4 * ONE_MIB);
    close(file);
}

TEST_F(ZeroBlockPosix, NothingCanWriteIntoTheBlock) {
    ZeroBlock block;
    ASSERT_EQ(ZerosOfSize(block, 4096).size(), 4096u);
    volatile char* bytes = const_cast<char*>(block.bytes);
    EXPECT_DEATH(bytes[0] = 1, "");
}

}  // namespace
