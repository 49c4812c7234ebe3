// The target folder as the Windows backend holds it: the path it was held
// by, which every operation on it converts afresh, as the call needs it.
#pragma once

#include <string>

#include "platform/folder.h"

// The path the folder was held by, ending with "\"; nullptr where the folder
// is not the one held.
const std::string* HeldFolderPath(Folder folder);
