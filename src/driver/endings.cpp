// The end of a run: one line for each thing that went wrong, after every
// other line, and the exit code that tells the worst of them.
#include "console/output.h"
#include "driver/run_state.h"

void ReportFailures(RunState& run, ErrorSlot& slot) {
    // What ended the fill is said first, and keeps its code where it has one
    // of its own. A run that tried work files and stored nothing in any of
    // them wiped nothing, and must not say it did; nor may one whose fill
    // ended at a work file it could not make.
    if (!run.takenFile.empty()) {
        // The taken name ended the fill, whatever had been written by then.
        ConsoleWriteLine(slot, "Error: \"" + PrintableText(run.takenFile) + "\" was created by another program.");
    } else if (FillRefusedData(run)) {
        ConsoleWriteLine(slot, "Error: Could not write work files in \"" + PrintableText(run.targetFolder) + "\".");
        if (run.exitCode == EXIT_DONE) run.exitCode = EXIT_NOTHING_WRITTEN;
    }
    if (run.freeSpaceUnread) {
        WriteQueryFailure(run, slot, "free space");
        if (run.exitCode == EXIT_DONE) run.exitCode = EXIT_NOTHING_WRITTEN;
    }
    // In rising order, as the user will look for them.
    for (auto number = run.undeletedWorkFiles.rbegin(); number != run.undeletedWorkFiles.rend(); ++number)
        ConsoleWriteLine(slot, "Error: Could not delete \"" + PrintableText(WorkFileName(run, *number)) + "\".");
    if (!run.undeletedWorkFiles.empty()) run.exitCode = EXIT_DELETE_FAILED;
}
