// The last errors the program tells apart, each with its fault; every other
// code is Other. The codes of damaged storage (7, 9, 10) never reach here:
// the guard ends the process on them.
#include "platform/win32/fault.h"

namespace {

struct CodeFault {
    DWORD code;
    Fault fault;
};

constexpr CodeFault CODE_FAULTS[] = {
    {2, Fault::NotFound},       // ERROR_FILE_NOT_FOUND
    {3, Fault::NotFound},       // ERROR_PATH_NOT_FOUND
    {80, Fault::NameTaken},     // ERROR_FILE_EXISTS
    {183, Fault::NameTaken},    // ERROR_ALREADY_EXISTS
    {112, Fault::NoRoom},       // ERROR_DISK_FULL
    {39, Fault::NoRoom},        // ERROR_HANDLE_DISK_FULL
    {50, Fault::NotOffered},    // ERROR_NOT_SUPPORTED
    {5, Fault::Denied},         // ERROR_ACCESS_DENIED
    {19, Fault::Denied},        // ERROR_WRITE_PROTECT
    {32, Fault::InUse},         // ERROR_SHARING_VIOLATION
    {33, Fault::InUse},         // ERROR_LOCK_VIOLATION
    {170, Fault::InUse},        // ERROR_BUSY
    {21, Fault::DeviceError},   // ERROR_NOT_READY
    {31, Fault::DeviceError},   // ERROR_GEN_FAILURE
    {1117, Fault::DeviceError}, // ERROR_IO_DEVICE
};

}  // namespace

Fault FaultOfSystemCode(DWORD systemCode) {
    for (const CodeFault& row : CODE_FAULTS)
        if (row.code == systemCode) return row.fault;
    return Fault::Other;
}
