// The run's own folder inside the held target folder (run_folder.cpp), as
// the deletes and the folder's release reach it.
#pragma once

#include <string>

namespace native {

// The run folder of the folder `parent`, made now where there is none; -1,
// with errno set, where it cannot be made.
int RunFolderOf(int parent);
// A fresh name inside the run folder for the next entry moved into it.
std::string NextNameInRunFolder();
// Notes an entry that stays in the run folder, for LeftBehindEntries.
void NoteLeftInRunFolder(const std::string& inside, const std::string& formerName, bool another);
// Removes the run folder of `parent` where it is still there, as
// RemoveRunFolder does; for the release of the folder.
void DropRunFolder(int parent);
// A new folder held: what the deletes left in the one before is no part of
// what LeftBehindEntries tells of it.
void ForgetLeftBehind();

}  // namespace native
