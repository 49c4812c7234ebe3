// The end of a run: one line for each thing that went wrong, after every
// other line, and the exit code that tells the worst of them.
#include "console/output.h"
#include "driver/run_state.h"

void ReportFailures(RunState& run) {
    // What ended the fill is said first, and keeps its code where it has one
    // of its own. A run that tried work files and stored nothing in any of
    // them wiped nothing, and must not say it did; nor may one whose fill
    // ended at a work file it could not make.
    if (!run.takenFile.empty()) {
        // The taken name ended the fill, whatever had been written by then.
        ConsoleWriteLine("Error: \"" + PrintableText(run.takenFile) + "\" was created by another program.");
    } else if (FillRefusedData(run)) {
        ConsoleWriteLine("Error: Could not write work files in \"" + PrintableText(run.targetFolder) + "\".");
        if (run.exitCode == EXIT_DONE) run.exitCode = EXIT_NOT_WIPED;
    }
    if (run.unflushedWorkFile > 0) {
        ConsoleWriteLine("Error: The device did not take the zeros of \"" +
                                   PrintableText(WorkFileName(run, run.unflushedWorkFile)) + "\".");
        if (run.exitCode == EXIT_DONE) run.exitCode = EXIT_NOT_WIPED;
    }
    if (run.freeSpaceUnread) {
        WriteQueryFailure(run, "free space");
        if (run.exitCode == EXIT_DONE) run.exitCode = EXIT_NOT_WIPED;
    }
    // The deletes may be lost with what else the file system held: the work
    // files can be back once the volume is mounted again.
    if (run.commit == CommitResult::Failed) {
        ConsoleWriteLine("Error: Could not commit the deletion of the work files in \"" +
                                   PrintableText(run.targetFolder) + "\".");
        if (run.exitCode == EXIT_DONE) run.exitCode = EXIT_NOT_WIPED;
    }
    // In rising order, as the user will look for them. Another's entry at a
    // work file's name is theirs, and ends the run as a name taken during
    // the fill does.
    for (auto number = run.replacedWorkFiles.rbegin(); number != run.replacedWorkFiles.rend(); ++number)
        ConsoleWriteLine("Error: \"" + PrintableText(WorkFileName(run, *number)) + "\" was replaced by another program.");
    if (!run.replacedWorkFiles.empty() && run.exitCode == EXIT_DONE) run.exitCode = EXIT_WORK_FILES_PRESENT;
    for (auto number = run.undeletedWorkFiles.rbegin(); number != run.undeletedWorkFiles.rend(); ++number)
        ConsoleWriteLine("Error: Could not delete \"" + PrintableText(WorkFileName(run, *number)) + "\".");
    if (!run.undeletedWorkFiles.empty()) run.exitCode = EXIT_DELETE_FAILED;
}
