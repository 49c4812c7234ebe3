// The commit after the restore: the space of the deleted work files counted
// as free before the last figure is read, so that the last line is true and
// a program (a second wipe among them) started right after finds it.
#include "driver/phases.h"

CommitResult CommitFreedSpace(const RunState& run) {
    Utf16Text folder = ToUtf16(run.target.folder);
    // The last error of a failed commit tells a system that offers no
    // commit here (nothing is lost by that) from a commit the volume
    // failed (an I/O error, a volume gone read-only): the deletes, and what
    // the file system still held, may not have reached the device.
    auto committed = GuardedSystemCall([&] { return CommitVolume(WidePtr(folder.c_str())); }, FALSE);
    if (!committed.failed) return CommitResult::Done;
    return committed.systemCode == ERROR_NOT_SUPPORTED ? CommitResult::NotOffered : CommitResult::Failed;
}
