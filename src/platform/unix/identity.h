// What tells one file from every other for as long as the run lasts, read
// through a descriptor (an O_PATH one too): identity.cpp.
#pragma once

#include "platform/work_file.h"

namespace native {

// The identity of the file open at `fd`; known is false where a part of it
// could not be read, and such an identity matches no file.
FileIdentity IdentityOf(int fd);

// Both known and the same file.
bool SameIdentity(const FileIdentity& a, const FileIdentity& b);

}  // namespace native
