// The exit code: the worst of what happened, chosen in one place from the
// run's outcome.
#include "driver/exit_codes.h"
#include "driver/phases.h"

namespace {

int32_t RefusalCode(Refusal refusal) {
    switch (refusal) {
    case Refusal::FolderNotFound:
        return EXIT_FOLDER_NOT_FOUND;
    case Refusal::WorkFilesFound:
        return EXIT_WORK_FILES_PRESENT;
    case Refusal::VolumeNotMeasured:
        return EXIT_NOT_WIPED;
    case Refusal::ArgumentUnusable:
        return EXIT_USAGE;
    case Refusal::HelpShown:
    case Refusal::None:
        break;
    }
    return EXIT_DONE;
}

}  // namespace

int32_t ExitCode(const Outcome& outcome) {
    // A run refused before the fill wrote nothing, and nothing else happened.
    if (outcome.refusal != Refusal::None) return RefusalCode(outcome.refusal);
    // Work files stay on the volume, which stays full: this outweighs every
    // other ending.
    if (!outcome.undeletedWorkFiles.empty() || !outcome.undeletedEntries.empty()) return EXIT_DELETE_FAILED;
    // So do the run's own entries the deletes left: its folder, a work file
    // in it.
    for (const LeftEntry& entry : outcome.leftBehind)
        if (!entry.another) return EXIT_DELETE_FAILED;
    // What ended the fill keeps its code where it has one of its own. A
    // taken name ends the fill at once, and a volume that takes no space for
    // the zeros ends it before the record phase, so at most one of them
    // happens in a run.
    if (!outcome.takenFile.empty()) return EXIT_WORK_FILES_PRESENT;
    if (outcome.zerosTakeNoSpace) return EXIT_ZEROS_TAKE_NO_SPACE;
    if (outcome.refusedData || outcome.unflushedWorkFile > 0 || outcome.freeSpaceUnread ||
        outcome.commit == CommitResult::Failed)
        return EXIT_NOT_WIPED;
    // Another's entry at a work file's name is theirs, and ends the run as a
    // name taken during the fill does.
    if (!outcome.replacedWorkFiles.empty() || !outcome.leftBehind.empty()) return EXIT_WORK_FILES_PRESENT;
    // Nothing went wrong, and yet the free space is not wiped: the user or
    // the system stopped the fill, and the restore gave the space back.
    if (outcome.stopped) return EXIT_STOPPED;
    return EXIT_DONE;
}
