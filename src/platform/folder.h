// The target folder: held open for the whole run, and what the program asks
// of the system about it and about the folder it was started in.
//
// Texts are bytes as the program keeps them (the ANSI code page on Windows,
// the names' own bytes on POSIX); a folder's path ends with the system's
// separator. Each backend converts a text to the system's form itself, on
// every call, as the call needs it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/fault.h"

// The folder as the system holds it open, from HoldTargetFolder to
// ReleaseTargetFolder; id 0 holds nothing.
struct Folder {
    intptr_t id;
};

struct HeldFolder {
    Fault fault;  // NotFound where no folder is at the path
    Folder folder;
};
// Opens the folder at `path` (ending with the separator) and keeps it open,
// so that it cannot be renamed or removed while it is held (Windows), and so
// that every path inside it keeps leading to this folder (POSIX). A folder
// held before is let go first: one folder is held at a time.
HeldFolder HoldTargetFolder(const std::string& path);
// Lets the folder go; a folder not held is left alone.
void ReleaseTargetFolder(Folder folder);

struct EntriesFound {
    Fault fault;
    bool any;  // false where the search failed
};
// Whether any entry of the user's own in the folder has a name that matches
// `pattern` ("*.NM!": work files of an earlier run), whatever its attributes:
// hidden and system files, folders, links. "." and ".." never count, nor
// does an entry the system says another user owns.
EntriesFound AnyWorkFileThere(Folder folder, const std::string& pattern);

struct FolderText {
    Fault fault;
    std::string text;  // the path as the system gives it; empty after a fault
    // False when the bytes do not give the system's text back (the code page
    // lacks a character of it): they would name another folder, or none.
    bool exact;
};
// The process's current folder.
FolderText CurrentFolderText();

struct FolderPathArgument {
    // Where the argument is such a path: None once the process is in the
    // folder it names, else why it could not get there.
    Fault fault;
    bool isFolderPath;
};
// An argument of the system's own folder-path form (on Linux /media/stick,
// ./photos), which no drive letter stands for, made the current folder, so
// that the run goes on as for "." started there. Windows has none beyond its
// drive paths: isFolderPath is false there, and nothing happens.
FolderPathArgument EnterFolderPathArgument(const std::u16string& argument);

// An entry the deletes in the folder left behind, where the system deletes by
// name only (the POSIX layer checks each file in a folder of its own there
// before its delete): that folder, or an entry in it that could not go back
// to its name.
struct LeftBehindEntry {
    std::string path;        // below the folder, with the system's separator
    std::string formerName;  // the entry's name in the folder; empty for the folder itself
    bool another;            // not the run's own file: another's, found at a work file's name
};
// What the deletes in the folder left behind, in the order they stayed.
// Windows deletes a file in place and leaves nothing.
std::vector<LeftBehindEntry> LeftBehindEntries(Folder folder);
