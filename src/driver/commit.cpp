// The commit after the restore: the space of the deleted work files counted
// as free before the last figure is read, so that the last line is true and
// a program (a second wipe among them) started right after finds it.
#include "driver/phases.h"
#include "platform/volume.h"

CommitResult CommitFreedSpace(const RunState& run) {
    // A system that offers no commit here loses nothing by that; any other
    // fault is a commit the volume failed (an I/O error, a volume gone
    // read-only): the deletes, and what the file system still held, may not
    // have reached the device.
    Fault fault = CommitVolume(run.target.held);
    if (fault == Fault::None) return CommitResult::Done;
    return fault == Fault::NotOffered ? CommitResult::NotOffered : CommitResult::Failed;
}
