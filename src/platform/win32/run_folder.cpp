// What Windows needs no call for: a folder's printed text of its own and a
// folder of the run's own. Windows names a target by its drive, as the
// program reads it, and deletes a file in place through the handle it holds,
// so nothing can take the file's place in between.
#include "platform/folder.h"

FolderText FolderDisplayText(Folder, const std::string&) { return FolderText{Fault::NotOffered, std::string(), false}; }

Fault MakeRunFolder(Folder) { return Fault::None; }

Fault RemoveRunFolder(Folder) { return Fault::None; }
