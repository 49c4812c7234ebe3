// The one translation of errno into the program's faults.
#include <gtest/gtest.h>

#include <cerrno>

#include "fault_of.h"

namespace {

struct FaultRow {
    const char* name;
    int error;
    Fault plain;     // FaultOfErrno
    Fault optional;  // FaultOfOptionalCall
};

const FaultRow FAULT_ROWS[] = {
    {"NoEntry", ENOENT, Fault::NotFound, Fault::NotFound},
    {"NotAFolder", ENOTDIR, Fault::NotFound, Fault::NotFound},
    {"Exists", EEXIST, Fault::NameTaken, Fault::NameTaken},
    {"NoSpace", ENOSPC, Fault::NoRoom, Fault::NoRoom},
    {"Quota", EDQUOT, Fault::NoRoom, Fault::NoRoom},
    {"FileTooBig", EFBIG, Fault::NoRoom, Fault::NoRoom},
    {"Access", EACCES, Fault::Denied, Fault::Denied},
    {"NotPermitted", EPERM, Fault::Denied, Fault::NotOffered},
    {"ReadOnly", EROFS, Fault::Denied, Fault::Denied},
    {"LinkAtName", ELOOP, Fault::Denied, Fault::Denied},
    {"Busy", EBUSY, Fault::InUse, Fault::InUse},
    {"IoError", EIO, Fault::DeviceError, Fault::DeviceError},
    {"NoDevice", ENODEV, Fault::DeviceError, Fault::DeviceError},
    {"NotSupported", EOPNOTSUPP, Fault::Other, Fault::NotOffered},
    {"NoSuchControl", ENOTTY, Fault::Other, Fault::NotOffered},
    {"NoSuchCall", ENOSYS, Fault::Other, Fault::NotOffered},
    {"TooManyOpen", EMFILE, Fault::Other, Fault::Other},
    {"NameTooLong", ENAMETOOLONG, Fault::Other, Fault::Other},
    {"NotEmpty", ENOTEMPTY, Fault::Other, Fault::Other},
};

void PrintTo(const FaultRow& row, std::ostream* out) { *out << row.name; }

class FaultTable : public testing::TestWithParam<FaultRow> {};

TEST_P(FaultTable, ErrnoGivesItsFault) {
    const FaultRow& row = GetParam();
    EXPECT_STREQ(FaultName(native::FaultOfErrno(row.error)), FaultName(row.plain));
    EXPECT_STREQ(FaultName(native::FaultOfOptionalCall(row.error)), FaultName(row.optional));
}

INSTANTIATE_TEST_SUITE_P(Errno, FaultTable, testing::ValuesIn(FAULT_ROWS),
                         [](const testing::TestParamInfo<FaultRow>& info) { return std::string(info.param.name); });

}  // namespace
