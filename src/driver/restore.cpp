// The abort path and the restore phase: every work file of this run deleted
// from the highest number down, then the free space reported once more.
#include "console/output.h"
#include "driver/run_state.h"
#include "driver/wipe.h"
#include "text/number.h"

void RestoreFreeSpace(RunState& run, ErrorSlot& slot, bool aborted) {
    if (aborted) {
        CloseFile(slot, run.fileNumber);
        ConsoleWriteLine(slot, "");  // ends the progress line that was cut short
        ConsoleWriteLine(slot, "User pressed Escape key! Aborting, please be patient while free space is restored.");
    }
    int64_t workFilesTried = run.workFileCount;

    SetConsoleTitleText(ToUtf16("Nullmark "));
    ConsoleWrite(slot, "Restoring free space ");
    while (run.workFileCount > 0) {
        SetConsoleTitleText(ToUtf16("Nullmark " + FormatNumber(static_cast<Extended>(run.workFileCount), "#,")));
        Utf16Text name = ToUtf16(WorkFileName(run, run.workFileCount));
        if (FileExists(name) != FALSE_VALUE) {
            ConsoleWrite(slot, ".");
            DeleteFiles(slot, name);
        }
        run.workFileCount -= 1;
    }
    SetConsoleTitleText(ToUtf16("Nullmark "));
    ConsoleWriteLine(slot, "");

    // Let the file system settle its accounting of the freed clusters before
    // it is asked for the figure.
    SleepMilliseconds(RESTORE_PAUSE_MS);
    run.freeBytes = DiskFreeBytes(run.driveLetter);
    ConsoleWriteLine(slot, " Free space " + FormatNumber(static_cast<Extended>(run.freeBytes), "#,") + " bytes");

    if (workFilesTried > 0 && run.bytesStored == 0) {
        ConsoleWriteLine(slot, "Error: Could not write work files in \"" + run.targetFolder + "\".");
        run.exitCode = EXIT_NOTHING_WRITTEN;
    }
}
