// The commit after the restore: the space of the deleted work files counted
// as free before the last figure is read, so that the last line is true and
// a program (a second wipe among them) started right after finds it.
#include "driver/run_state.h"

bool CommitFreedSpace(const RunState& run) {
    Utf16Text folder = ToUtf16(run.targetFolder);
    bool committed = GuardedSystemCall([&] { return CommitVolume(WidePtr(folder.c_str())); }).value != FALSE;
    return committed && CommitSettlesFreeSpace() != FALSE;
}
