// The target folder as this backend holds it, for the backend's own files:
// one descriptor (O_RDONLY | O_DIRECTORY), opened by HoldTargetFolder and
// closed by ReleaseTargetFolder, through which every file of the run is
// reached (openat, fstatat, renameat2, unlinkat) and never by its path again:
// a wipe runs for hours in folders others may write to, and a folder renamed
// and a link left under its old name must not send the rest of the work, or
// the restore's deletes, into whatever the link names.
#pragma once

#include <string>

#include "platform/folder.h"

namespace native {

// The descriptor of a held folder; -1 for a Folder that holds nothing.
int FolderDescriptor(Folder folder);

// Where a path of the work-file operations leads: the held folder's
// descriptor and the one name in it.
struct PlaceInFolder {
    int folder;
    std::string name;
};
// False where the path is not one name in the held folder: the part before
// its last "/" is neither the path the folder was held by nor the text
// FolderDisplayText gave for it, or nothing follows that "/". The name is
// never resolved through the folder's path.
bool PlaceOf(const std::string& path, PlaceInFolder& place);

}  // namespace native
