// The Windows backend's one reading of a failed call's last error: each code
// the program tells apart gives its fault, and the codes next to them that
// mean something else (an invalid name is no missing file, a call not
// implemented is no commit not offered) give Other, as a failure without a
// code does.
#include <gtest/gtest.h>

#include "platform/win32/fault.h"

namespace {

struct CodeCase {
    const char* name;
    DWORD code;
    Fault fault;
};

class FaultOfCode : public testing::TestWithParam<CodeCase> {};

TEST_P(FaultOfCode, IsTheFaultTheCodeStandsFor) { EXPECT_EQ(FaultOfSystemCode(GetParam().code), GetParam().fault); }

INSTANTIATE_TEST_SUITE_P(
    Codes, FaultOfCode,
    testing::Values(CodeCase{"FileNotFound", 2, Fault::NotFound}, CodeCase{"PathNotFound", 3, Fault::NotFound},
                    CodeCase{"InvalidName", 123, Fault::Other}, CodeCase{"FileExists", 80, Fault::NameTaken},
                    CodeCase{"AlreadyExists", 183, Fault::NameTaken}, CodeCase{"DiskFull", 112, Fault::NoRoom},
                    CodeCase{"HandleDiskFull", 39, Fault::NoRoom}, CodeCase{"NotSupported", 50, Fault::NotOffered},
                    CodeCase{"CallNotImplemented", 120, Fault::Other}, CodeCase{"InvalidFunction", 1, Fault::Other},
                    CodeCase{"AccessDenied", 5, Fault::Denied}, CodeCase{"WriteProtect", 19, Fault::Denied},
                    CodeCase{"SharingViolation", 32, Fault::InUse}, CodeCase{"LockViolation", 33, Fault::InUse},
                    CodeCase{"Busy", 170, Fault::InUse}, CodeCase{"NotReady", 21, Fault::DeviceError},
                    CodeCase{"GenFailure", 31, Fault::DeviceError}, CodeCase{"IoDevice", 1117, Fault::DeviceError},
                    CodeCase{"NoCodeLeft", 0, Fault::Other}),
    [](const testing::TestParamInfo<CodeCase>& info) { return std::string(info.param.name); });

}  // namespace
