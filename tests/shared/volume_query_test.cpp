// The volume size functions against the system layer: the volume of the
// folder held, and a failure, never a figure, where no folder is held.
// The figures expected are the system's own, read apart from the program's
// query: on the POSIX layer by the file systems' documented rules
// (posix/volume_rules.h: statfs, and dumpe2fs for ext4's reserve for root);
// on the fake and on Windows the platform's GetDiskFreeSpaceExW itself, which
// is all the system says there. Only figures no other program can move
// between two readings are compared.
#include <gtest/gtest.h>

#include "driver/wipe.h"
#include "scratch_folder.h"

#if !defined(NULLMARK_ON_FAKE) && !defined(_WIN32)
#include "posix/volume_rules.h"
#endif

namespace {

class VolumeQuery : public ScratchFolder {
protected:
    void TearDown() override {
        ReleaseTargetFolder(target.held);
        ScratchFolder::TearDown();
    }
    ByteText Bytes(const std::u16string& path) const { return ToAnsi(path); }
    // The target as the run holds it.
    const Target& Held(const std::u16string& path) {
        ReleaseTargetFolder(target.held);
        target.folder = Bytes(path);
        HeldFolder held = HoldTargetFolder(target.folder);
        EXPECT_EQ(held.fault, Fault::None) << target.folder;
        target.held = held.folder;
        return target;
    }
    Target target = {};

    // The figures the system gives for the folder, read apart from the
    // program: its size, and (on the fake) what the process may fill.
    struct Expected {
        int64_t total = 0, free = 0;
    };
    Expected SystemFigures(const std::u16string& path) {
        Expected e;
#if defined(NULLMARK_ON_FAKE) || defined(_WIN32)
        ULARGE_INTEGER mayUse = {}, total = {}, allFree = {};
        EXPECT_TRUE(GetDiskFreeSpaceExW(WidePtr(path.c_str()), &mayUse, &total, &allFree));
        e.total = int64_t(total.QuadPart);
        e.free = int64_t(mayUse.QuadPart);
#else
        (void)path;
        volume_rules::Figures f;
        EXPECT_TRUE(volume_rules::Expected(".", geteuid(), f));
        e.total = int64_t(f.total);
#endif
        return e;
    }
};

// The scratch folder of the POSIX layer and of Windows lies on the
// machine's own disk, whose free space moves whenever another program on the
// machine writes there, between any two readings: there only the volume's
// size, which no write moves, is compared. The fake's volume holds still, and
// its free space is compared too. The free space's rules are checked exactly
// on a volume of the test's own (posix/files_posix_test.cpp, scratch ext4).
TEST_F(VolumeQuery, AFolderGivesItsVolumesFiguresWithOrWithoutItsBackslash) {
    for (const std::u16string& form : {Folder(), FolderWithoutBackslash()}) {
        Expected system = SystemFigures(form);
        EXPECT_EQ(DiskTotalBytes(Held(form)), system.total) << Bytes(form);
#if defined(NULLMARK_ON_FAKE)
        EXPECT_EQ(DiskFreeBytes(Held(form)), system.free) << Bytes(form);
#else
        EXPECT_NE(DiskFreeBytes(Held(form)), VOLUME_QUERY_FAILED) << Bytes(form);
#endif
    }
}

// A missing folder is never held; a folder not held, or let go, has no
// volume to read.
TEST_F(VolumeQuery, AFolderNotHeldIsAFailedQueryNotAFullVolume) {
    target.folder = Bytes(Path(u"missing\\"));
    EXPECT_EQ(DiskFreeBytes(target), VOLUME_QUERY_FAILED);
    EXPECT_EQ(DiskTotalBytes(target), VOLUME_QUERY_FAILED);
    Held(Folder());
    ReleaseTargetFolder(target.held);
    EXPECT_EQ(DiskFreeBytes(target), VOLUME_QUERY_FAILED);
}

}  // namespace
