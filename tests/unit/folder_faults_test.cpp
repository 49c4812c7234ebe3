// The Windows backend's folder and volume operations on the fake: which
// fault each last error becomes. Only "file" and "path not found" say that
// no folder is there, and only "not supported" that no commit or trim is
// offered; a call not implemented, or a device error, is a commit that
// failed.
#include <gtest/gtest.h>

#include "fake.h"
#include "platform/folder.h"
#include "platform/volume.h"

namespace {

// The folder is named here with its closing backslash, though the fake is given it without one;
// the operations get the form a run would hold.
const std::string FOLDER = "C:\\Work\\";

enum class Operation { Hold, Search, Read, Commit, Trim };

// One row of the table. The operation picks what is called and also when the failure is armed;
// failing has to name a call that this operation makes, or no failure would be met and the row
// would end with Fault::None.
struct FaultCase {
    const char* name;
    Operation operation;
    const char* failing;  // the Win32 call made to fail
    DWORD code;
    Fault fault;
};

class FolderFault : public testing::TestWithParam<FaultCase> {
protected:
    // The file matches the search pattern and the volume trims, because each operation but the
    // hold must first succeed on this setup before its failure is armed.
    void SetUp() override {
        fake::Reset();
        fake::AddFolder(u"C:\\Work");
        fake::AddFile(u"C:\\Work\\00000001.NM!", 1);
        fake::SetTrims(true);
    }
};

// Brings the operations' different results down to one Fault, dropping the rest: CommitVolume
// returns it bare, the others inside a result. Hold has no call here, since the test makes the
// hold itself to get the folder.
Fault Outcome(Operation operation, Folder folder) {
    switch (operation) {
    case Operation::Hold: break;
    case Operation::Search: return AnyWorkFileThere(folder, "*.NM!").fault;
    case Operation::Read: return ReadVolume(folder).fault;
    case Operation::Commit: return CommitVolume(folder);
    case Operation::Trim: return TrimFreeSpace(folder).fault;
    }
    return Fault::None;
}

TEST_P(FolderFault, EachLastErrorHasItsFault) {
    const FaultCase& row = GetParam();
    // A Hold row arms its failure before the hold. The other rows wait until the folder is held,
    // as they need it to succeed.
    if (row.operation == Operation::Hold) fake::FailCall(row.failing, 1, row.code);
    HeldFolder held = HoldTargetFolder(FOLDER);
    if (row.operation == Operation::Hold) {
        EXPECT_EQ(FaultName(held.fault), FaultName(row.fault));
        // A failed hold leaves the id 0, so the row returns without a release.
        EXPECT_EQ(held.folder.id, 0);
        return;
    }
    ASSERT_EQ(held.fault, Fault::None);
    // The same operation runs once unharmed, so the fault seen next comes from the armed code and
    // not from the setup. Comparing names makes a mismatch readable.
    EXPECT_EQ(FaultName(Outcome(row.operation, held.folder)), FaultName(Fault::None));
    // The count starts at the arming: 1 is the next such call, although the line above may already
    // have made one.
    fake::FailCall(row.failing, 1, row.code);
    EXPECT_EQ(FaultName(Outcome(row.operation, held.folder)), FaultName(row.fault));
    ReleaseTargetFolder(held.folder);
}

// CommitNotSupported, for example, holds the folder, commits once with None, then fails with
// ERROR_NOT_SUPPORTED and expects NotOffered. Row names become part of the test names, so they
// must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    LastErrors, FolderFault,
    testing::Values(
        FaultCase{"HoldFileNotFound", Operation::Hold, "GetFileAttributesW", ERROR_FILE_NOT_FOUND, Fault::NotFound},
        FaultCase{"HoldPathNotFound", Operation::Hold, "GetFileAttributesW", ERROR_PATH_NOT_FOUND, Fault::NotFound},
        // An invalid name says nothing of what is there.
        FaultCase{"HoldInvalidName", Operation::Hold, "GetFileAttributesW", ERROR_INVALID_NAME, Fault::Other},
        FaultCase{"HoldNotReady", Operation::Hold, "GetFileAttributesW", ERROR_NOT_READY, Fault::DeviceError},
        FaultCase{"HoldOpenDenied", Operation::Hold, "CreateFileW", ERROR_ACCESS_DENIED, Fault::Denied},
        FaultCase{"HoldOpenInUse", Operation::Hold, "CreateFileW", ERROR_SHARING_VIOLATION, Fault::InUse},
        FaultCase{"SearchPathNotFound", Operation::Search, "FindFirstFileW", ERROR_PATH_NOT_FOUND, Fault::NotFound},
        FaultCase{"ReadNotReady", Operation::Read, "GetDiskFreeSpaceExW", ERROR_NOT_READY, Fault::DeviceError},
        FaultCase{"ReadAccessDenied", Operation::Read, "GetDiskFreeSpaceExW", ERROR_ACCESS_DENIED, Fault::Denied},
        FaultCase{"CommitNotSupported", Operation::Commit, "CommitVolume", ERROR_NOT_SUPPORTED, Fault::NotOffered},
        FaultCase{"CommitNotImplemented", Operation::Commit, "CommitVolume", ERROR_CALL_NOT_IMPLEMENTED,
                  Fault::Other},
        FaultCase{"CommitIoDevice", Operation::Commit, "CommitVolume", ERROR_IO_DEVICE, Fault::DeviceError},
        FaultCase{"CommitWriteProtect", Operation::Commit, "CommitVolume", ERROR_WRITE_PROTECT, Fault::Denied},
        FaultCase{"TrimNotSupported", Operation::Trim, "TrimFreeSpace", ERROR_NOT_SUPPORTED, Fault::NotOffered},
        FaultCase{"TrimAccessDenied", Operation::Trim, "TrimFreeSpace", ERROR_ACCESS_DENIED, Fault::Denied}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
