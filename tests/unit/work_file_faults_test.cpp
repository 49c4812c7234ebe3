// The Windows backend's work-file operations on the fake: which fault each
// last error becomes, and what the delete of the run's own file answers when
// one of its calls fails.
#include <gtest/gtest.h>

#include <string>

#include "fake.h"
#include "platform/work_file.h"

namespace {

// Breaks one chosen Win32 call at a time and checks the answer the work-file functions give for
// it. Two tables drive this, one for the faults of single operations and one for the outcomes of a
// delete. In both, a work file is made on a freshly reset fake and the failure is set for the
// calls that come after, except where the creation itself is to fail. The delete gets the identity
// that the creation returned, and the last test covers an identity that is absent or not known.
const std::string WORK_FILE = "C:\\00000001.NM!";

// The function a row puts to the test. Create stands apart, as every row calls it to get a file to
// work on.
enum class Operation { Create, Write, Flush, Position, End, Compression };

// The failing call has to be one the operation really makes; otherwise nothing fails and the
// outcome is Fault::None.
struct FaultCase {
    const char* name;
    Operation operation;
    const char* failing;  // the Win32 call made to fail
    DWORD code;
    Fault fault;
};

class WorkFileFault : public testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override { fake::Reset(); }
};

// Brings the different results down to one fault: a write and a position carry it inside a result,
// the others return it alone. Create needs no answer here, since the test has judged it before
// this is called.
Fault Outcome(Operation operation, WorkFileRef file) {
    switch (operation) {
    case Operation::Create: break;
    case Operation::Write: return WriteWorkFile(file, "zeros", 5).fault;
    case Operation::Flush: return FlushWorkFile(file);
    case Operation::Position: return WritePosition(file).fault;
    // Two calls lie behind this, the move to the new end and the setting of it, and the table
    // makes each fail in turn.
    case Operation::End: return SetWorkFileEnd(file, 0);
    case Operation::Compression: return TurnCompressionOff(file);
    }
    return Fault::None;
}

TEST_P(WorkFileFault, EachLastErrorHasItsFault) {
    const FaultCase& row = GetParam();
    // Set before the file is made, as here the creation is under test. The 1 means the next call
    // of that name.
    if (row.operation == Operation::Create) fake::FailCall(row.failing, 1, row.code);
    CreatedWorkFile created = CreateWorkFile(WORK_FILE);
    if (row.operation == Operation::Create) {
        EXPECT_EQ(FaultName(created.fault), FaultName(row.fault));
        // A refused creation leaves no file to go on with or to close.
        return;
    }
    ASSERT_EQ(created.fault, Fault::None);
    // Set after the creation, so that the creation's own calls cannot use up the failure.
    fake::FailCall(row.failing, 1, row.code);
    EXPECT_EQ(FaultName(Outcome(row.operation, created.file)), FaultName(row.fault));
    CloseWorkFile(created.file);
}

// The fault depends on the operation as well as the code: ERROR_GEN_FAILURE is NoRoom for a write
// but DeviceError for a flush. For a position the last error decides, so with ERROR_SUCCESS the
// value counts as read and the fault is None.
INSTANTIATE_TEST_SUITE_P(
    LastErrors, WorkFileFault,
    testing::Values(
        FaultCase{"CreateFileExists", Operation::Create, "CreateFileW", ERROR_FILE_EXISTS, Fault::NameTaken},
        FaultCase{"CreateAlreadyExists", Operation::Create, "CreateFileW", ERROR_ALREADY_EXISTS, Fault::NameTaken},
        FaultCase{"CreateDiskFull", Operation::Create, "CreateFileW", ERROR_DISK_FULL, Fault::NoRoom},
        FaultCase{"CreateHandleDiskFull", Operation::Create, "CreateFileW", ERROR_HANDLE_DISK_FULL, Fault::NoRoom},
        FaultCase{"CreatePathNotFound", Operation::Create, "CreateFileW", ERROR_PATH_NOT_FOUND, Fault::NotFound},
        FaultCase{"CreateAccessDenied", Operation::Create, "CreateFileW", ERROR_ACCESS_DENIED, Fault::Denied},
        FaultCase{"CreateWriteProtect", Operation::Create, "CreateFileW", ERROR_WRITE_PROTECT, Fault::Denied},
        FaultCase{"CreateSharingViolation", Operation::Create, "CreateFileW", ERROR_SHARING_VIOLATION, Fault::InUse},
        // An invalid name is no word that the name is free.
        FaultCase{"CreateInvalidName", Operation::Create, "CreateFileW", ERROR_INVALID_NAME, Fault::Other},
        FaultCase{"WriteDiskFull", Operation::Write, "WriteFile", ERROR_DISK_FULL, Fault::NoRoom},
        FaultCase{"WriteHandleDiskFull", Operation::Write, "WriteFile", ERROR_HANDLE_DISK_FULL, Fault::NoRoom},
        // Wine's quota and file-size refusals.
        FaultCase{"WriteGenFailure", Operation::Write, "WriteFile", ERROR_GEN_FAILURE, Fault::NoRoom},
        FaultCase{"WriteNotReady", Operation::Write, "WriteFile", ERROR_NOT_READY, Fault::DeviceError},
        FaultCase{"WriteIoDevice", Operation::Write, "WriteFile", ERROR_IO_DEVICE, Fault::DeviceError},
        FaultCase{"FlushIoDevice", Operation::Flush, "FlushFileBuffers", ERROR_IO_DEVICE, Fault::DeviceError},
        FaultCase{"FlushGenFailure", Operation::Flush, "FlushFileBuffers", ERROR_GEN_FAILURE, Fault::DeviceError},
        FaultCase{"FlushDiskFull", Operation::Flush, "FlushFileBuffers", ERROR_DISK_FULL, Fault::NoRoom},
        FaultCase{"PositionInvalidHandle", Operation::Position, "SetFilePointer", ERROR_INVALID_HANDLE, Fault::Other},
        // The failure value is also a valid position's low half.
        FaultCase{"PositionWithoutLastError", Operation::Position, "SetFilePointer", ERROR_SUCCESS, Fault::None},
        FaultCase{"EndMoveRefused", Operation::End, "SetFilePointer", ERROR_INVALID_PARAMETER, Fault::Other},
        FaultCase{"EndDiskFull", Operation::End, "SetEndOfFile", ERROR_DISK_FULL, Fault::NoRoom},
        FaultCase{"CompressionNotSupported", Operation::Compression, "DeviceIoControl", ERROR_NOT_SUPPORTED,
                  Fault::NotOffered},
        FaultCase{"CompressionNotImplemented", Operation::Compression, "DeviceIoControl", ERROR_CALL_NOT_IMPLEMENTED,
                  Fault::Other}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

struct DeleteCase {
    const char* name;
    // Null in the row where nothing fails; nth and code are then not used.
    const char* failing;  // the Win32 call made to fail, counted from the delete's first call
    // Tells calls of the same name apart: CreateFileW is made for the first look at the name and
    // again for the look after the delete.
    int nth;
    DWORD code;
    DeleteOutcome outcome;
};

class OwnFileDelete : public testing::TestWithParam<DeleteCase> {
protected:
    void SetUp() override { fake::Reset(); }
};

// Gives text for EXPECT_STREQ, so a failed check prints the outcome's name.
const char* OutcomeName(DeleteOutcome outcome) {
    switch (outcome) {
    case DeleteOutcome::Gone: return "Gone";
    case DeleteOutcome::Deleted: return "Deleted";
    case DeleteOutcome::NotOurs: return "NotOurs";
    case DeleteOutcome::Left: return "Left";
    case DeleteOutcome::NoRoom: return "NoRoom";
    }
    return "?";
}

TEST_P(OwnFileDelete, AFailedCallHasItsOutcome) {
    const DeleteCase& row = GetParam();
    CreatedWorkFile created = CreateWorkFile(WORK_FILE);
    ASSERT_EQ(created.fault, Fault::None);
    // The delete gets only the path and the identity, not this handle; the identity is what shows
    // that the file at the name is the run's own.
    CloseWorkFile(created.file);
    if (row.failing != nullptr) fake::FailCall(row.failing, row.nth, row.code);
    EXPECT_STREQ(OutcomeName(DeleteOwnWorkFile(WORK_FILE, &created.identity)), OutcomeName(row.outcome));
}

// The rows follow the delete's calls in order: open the name, read the identity, delete through
// the handle, look again. A name that cannot be opened or read for another reason than absence is
// Left, as the file may still be there. Even after a delete call that succeeded, a second look
// that is denied gives Left.
INSTANTIATE_TEST_SUITE_P(
    DeleteCalls, OwnFileDelete,
    testing::Values(DeleteCase{"NoFailure", nullptr, 0, 0, DeleteOutcome::Deleted},
                    DeleteCase{"FileNotFound", "CreateFileW", 1, ERROR_FILE_NOT_FOUND, DeleteOutcome::Gone},
                    DeleteCase{"PathNotFound", "CreateFileW", 1, ERROR_PATH_NOT_FOUND, DeleteOutcome::Gone},
                    // Only the system's word that nothing is there is gone.
                    DeleteCase{"InvalidName", "CreateFileW", 1, ERROR_INVALID_NAME, DeleteOutcome::Left},
                    DeleteCase{"LookDenied", "CreateFileW", 1, ERROR_ACCESS_DENIED, DeleteOutcome::Left},
                    DeleteCase{"IdentityUnread", "GetFileInformationByHandle", 1, ERROR_IO_DEVICE,
                               DeleteOutcome::Left},
                    DeleteCase{"DeleteDiskFull", "SetFileInformationByHandle", 1, ERROR_DISK_FULL,
                               DeleteOutcome::NoRoom},
                    DeleteCase{"DeleteHandleDiskFull", "SetFileInformationByHandle", 1, ERROR_HANDLE_DISK_FULL,
                               DeleteOutcome::NoRoom},
                    DeleteCase{"DeleteDenied", "SetFileInformationByHandle", 1, ERROR_ACCESS_DENIED,
                               DeleteOutcome::Left},
                    // The second look is the one that tells.
                    DeleteCase{"SecondLookDenied", "CreateFileW", 2, ERROR_ACCESS_DENIED, DeleteOutcome::Left}),
    [](const testing::TestParamInfo<DeleteCase>& info) { return std::string(info.param.name); });

// Without an identity of the run's own, whatever is at the name is another's;
// with one the system could not read, nothing there is ever taken for it.
TEST(OwnFileIdentity, NoneOrAnUnknownOneDeletesNothing) {
    // A plain TEST has no fixture, so the reset done in SetUp above is done here.
    fake::Reset();
    CreatedWorkFile created = CreateWorkFile(WORK_FILE);
    ASSERT_EQ(created.fault, Fault::None);
    CloseWorkFile(created.file);
    FileIdentity unknown = created.identity;
    // The rest of the copy is still the file's true identity, so this flag alone decides the
    // outcome.
    unknown.known = false;
    EXPECT_STREQ(OutcomeName(DeleteOwnWorkFile(WORK_FILE, nullptr)), "NotOurs");
    EXPECT_STREQ(OutcomeName(DeleteOwnWorkFile(WORK_FILE, &unknown)), "Left");
    // Both deletes ended before the deleting call, so the file stayed because no delete was asked
    // for, not because one was refused.
    EXPECT_EQ(fake::CallCount("SetFileInformationByHandle"), 0);
    EXPECT_TRUE(fake::Exists(u"C:\\00000001.NM!"));
}

}  // namespace
