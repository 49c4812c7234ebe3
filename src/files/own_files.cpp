// The run's own files, known by identity.
//
// A work file's name is no proof that the file there is the run's: in a
// folder others can write to, anyone may delete a work file and put a file
// of their own at its name while the wipe runs. So every file OpenForOutput
// creates is remembered by the identity its create gave, and the restore
// deletes the file at a work file's name only when it is that very file
// (DeleteOwnWorkFile compares the identity and deletes in one).
#include <unordered_map>

#include "files/files.h"

namespace {

// By the path the file was created at.
std::unordered_map<ByteText, FileIdentity> ownFiles;

OwnFileOutcome OutcomeOf(DeleteOutcome outcome) {
    switch (outcome) {
    case DeleteOutcome::Gone: return OWN_FILE_GONE;
    case DeleteOutcome::Deleted: return OWN_FILE_DELETED;
    case DeleteOutcome::NotOurs: return OWN_FILE_NOT_OURS;
    case DeleteOutcome::Left: return OWN_FILE_LEFT;
    case DeleteOutcome::NoRoom: return OWN_FILE_NO_ROOM;
    }
    return OWN_FILE_LEFT;
}

}  // namespace

void RememberOwnFile(const ByteText& path, const FileIdentity& identity) { ownFiles[path] = identity; }

OwnFileOutcome DeleteOwnFile(const ByteText& path) {
    auto known = ownFiles.find(path);
    DeleteOutcome outcome = DeleteOwnWorkFile(path, known == ownFiles.end() ? nullptr : &known->second);
    // A name that is free now is no longer the run's: a file made there
    // later is another's.
    if (outcome == DeleteOutcome::Gone || outcome == DeleteOutcome::Deleted) ownFiles.erase(path);
    return OutcomeOf(outcome);
}
