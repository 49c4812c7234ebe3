// The end of a run: one line for each thing that went wrong, after every
// other line.
#include "console/output.h"
#include "driver/phases.h"
#include "driver/work_files.h"

void ReportFailures(const RunState& run) {
    const Outcome& outcome = run.outcome;
    // What ended the fill is said first. A run that tried work files and
    // stored nothing in any of them wiped nothing, and must not say it did;
    // nor may one whose fill ended at a work file it could not make.
    if (!outcome.takenFile.empty()) {
        // The taken name ended the fill, whatever had been written by then.
        ConsoleWriteErrorLine("Error: \"" + PrintableText(outcome.takenFile) + "\" was created by another program.");
    } else if (outcome.refusedData) {
        ConsoleWriteErrorLine("Error: Could not write work files in \"" + PrintableText(run.target.folder) + "\".");
    }
    if (outcome.unflushedWorkFile > 0) {
        ConsoleWriteErrorLine("Error: The device did not take the zeros of \"" +
                         PrintableText(WorkFileName(run.target, outcome.unflushedWorkFile)) + "\".");
    }
    if (outcome.freeSpaceUnread) WriteQueryFailure(run, "free space");
    // The deletes may be lost with what else the file system held: the work
    // files can be back once the volume is mounted again.
    if (outcome.commit == CommitResult::Failed) {
        ConsoleWriteErrorLine("Error: Could not commit the deletion of the work files in \"" +
                         PrintableText(run.target.folder) + "\".");
    }
    // In rising order, as the user will look for them.
    for (auto number = outcome.replacedWorkFiles.rbegin(); number != outcome.replacedWorkFiles.rend(); ++number)
        ConsoleWriteErrorLine("Error: \"" + PrintableText(WorkFileName(run.target, *number)) +
                         "\" was replaced by another program.");
    for (auto number = outcome.undeletedWorkFiles.rbegin(); number != outcome.undeletedWorkFiles.rend(); ++number)
        ConsoleWriteErrorLine("Error: Could not delete \"" + PrintableText(WorkFileName(run.target, *number)) + "\".");
    // Last, as the user must look at each before removing it: what the
    // deletes left in the target folder.
    for (const LeftEntry& entry : outcome.leftBehind) {
        ByteText where = "\"" + PrintableText(run.target.folder + entry.path) + "\"";
        if (entry.formerName.empty()) {
            ConsoleWriteErrorLine("Error: Could not remove " + where + ".");
        } else if (entry.another) {
            ConsoleWriteErrorLine("Error: \"" + PrintableText(run.target.folder + entry.formerName) +
                             "\" was replaced by another program, and its file could not go back from " + where + ".");
        } else {
            ConsoleWriteErrorLine("Error: Could not delete " + where + ".");
        }
    }
    for (const ByteText& name : outcome.undeletedEntries)
        ConsoleWriteErrorLine("Error: Could not delete \"" + PrintableText(name) + "\".");
}
