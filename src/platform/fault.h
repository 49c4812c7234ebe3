// The one error vocabulary of the system boundary.
//
// Every operation of src/platform/ that can fail answers with a Fault, which
// each backend translates once from the system's own codes (Windows' last
// error, POSIX errno). The program acts on a few of them; the others tell a
// test, and a reader of the code, what kind of refusal it was.
#pragma once

#include <cstdint>

enum class Fault : uint8_t {
    None,         // done
    NotFound,     // nothing is at the name, or a folder on its path is missing
    NameTaken,    // something is at the name already
    NoRoom,       // the volume, a quota or a size limit has no room for it
    NotOffered,   // the system offers this process no such operation here
    Denied,       // no right, or a volume that takes no writes
    InUse,        // another opener or a lock stands in the way
    DeviceError,  // the device failed the operation
    Other,        // any other reason
};

// The fault's name, as tests and traces print it.
constexpr const char* FaultName(Fault fault) {
    switch (fault) {
    case Fault::None: return "None";
    case Fault::NotFound: return "NotFound";
    case Fault::NameTaken: return "NameTaken";
    case Fault::NoRoom: return "NoRoom";
    case Fault::NotOffered: return "NotOffered";
    case Fault::Denied: return "Denied";
    case Fault::InUse: return "InUse";
    case Fault::DeviceError: return "DeviceError";
    case Fault::Other: return "Other";
    }
    return "?";
}
