// The one table from errno to the program's faults. The program acts on
// NotFound, NameTaken, NoRoom and NotOffered; the rest tell a reader what
// kind of refusal it was.
#include <cerrno>

#include "fault_of.h"

namespace native {
namespace {

struct ErrnoFault {
    int error;
    Fault fault;
};

constexpr ErrnoFault ERRNO_FAULTS[] = {
    {ENOENT, Fault::NotFound},
    {ENOTDIR, Fault::NotFound},  // a file where a folder of the path should be
    {EEXIST, Fault::NameTaken},
    {ENOSPC, Fault::NoRoom},
    {EDQUOT, Fault::NoRoom},
    {EFBIG, Fault::NoRoom},  // the size limit of the process or the file system
    {EACCES, Fault::Denied},
    {EPERM, Fault::Denied},
    {EROFS, Fault::Denied},
    {EISDIR, Fault::Denied},
    {ELOOP, Fault::Denied},  // O_NOFOLLOW met a link at the name
    {EBUSY, Fault::InUse},
    {ETXTBSY, Fault::InUse},
    {EAGAIN, Fault::InUse},
    {EIO, Fault::DeviceError},
    {ENXIO, Fault::DeviceError},
    {ENODEV, Fault::DeviceError},
};

// The answers of a call that this process, this file system or this device
// does not offer: EPERM is FITRIM's without CAP_SYS_ADMIN, EOPNOTSUPP a
// device that discards nothing, ENOTTY a file system that knows no such
// control.
constexpr int NOT_OFFERED[] = {EOPNOTSUPP, ENOTTY, ENOSYS, EPERM};

}  // namespace

Fault FaultOfErrno(int error) {
    for (const ErrnoFault& entry : ERRNO_FAULTS)
        if (entry.error == error) return entry.fault;
    return Fault::Other;
}

Fault FaultOfOptionalCall(int error) {
    for (int code : NOT_OFFERED)
        if (code == error) return Fault::NotOffered;
    return FaultOfErrno(error);
}

}  // namespace native
