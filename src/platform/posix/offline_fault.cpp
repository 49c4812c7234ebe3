// errno as the boundary's faults, once, for the offline wipe.
#include <cerrno>

#include "offline_internal.h"

Fault posix::FaultOfErrno(int error) {
    switch (error) {
    case 0: return Fault::None;
    case ENOENT:
    case ENOTDIR:
    case ENXIO:  // a device node whose device is gone
    case ENODEV: return Fault::NotFound;
    case EEXIST: return Fault::NameTaken;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return Fault::NoRoom;
    case EACCES:
    case EPERM:
    case EROFS: return Fault::Denied;
    case EBUSY:
    case ETXTBSY:
    case EWOULDBLOCK: return Fault::InUse;
    case EIO: return Fault::DeviceError;
    case EOPNOTSUPP:
    case ENOSYS:
    case ENOTTY: return Fault::NotOffered;
    default: return Fault::Other;
    }
}
