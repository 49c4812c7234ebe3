// The main routine: target resolution, the fill and the restore, in strict
// sequence, and the exit code.
#include "driver/wipe.h"

#include "console/output.h"
#include "driver/run_state.h"
#include "files/files.h"
#include "text/number.h"

namespace {

constexpr const char* HELP_LINES[] = {
    "This program does a full wipe of the free space on a hard drive.",
    "The wipe is designed to be a simple way to make sure erased files",
    "and deleted information are really gone from the disk.",
    "Provide the drive letter to clean on the command line.",
    "Syntax: NULLMARK C",
};

const ByteText TITLE = "Nullmark ";
const ByteText BACKSLASH = "\\";
const ByteText CURRENT_FOLDER = ".";
const ByteText WORK_FILE_PATTERN = "*.NM!";

}  // namespace

ByteText WorkFileName(const RunState& run, int64_t number) {
    return run.targetFolder + FormatNumber(ToExtended(number), "00000000") + ".NM!";
}

// A folder path of the system's own form (on Linux /media/stick, ./photos)
// names the folder the work files go into: the run enters it and goes on as
// for "." started there. False when the argument is no such path.
bool EnterFolderPath(const Utf16Text& argument, bool& entered) {
    if (IsSystemFolderPath(WidePtr(argument.c_str())) != TRUE) return false;
    entered = !GuardedSystemCall([&] { return EnterSystemFolder(WidePtr(argument.c_str())); }, FALSE).failed;
    return true;
}

bool ResolveTarget(RunState& run) {
    // Without best fit: a character the code page lacks becomes its default
    // character "?", which names no drive ("Ā" is not drive A), so an
    // argument that did not convert exactly needs no test of its own.
    bool argumentExact = true;
    Utf16Text folderPath = FirstArgument();
    bool entered = false;
    bool isFolderPath = EnterFolderPath(folderPath, entered);
    run.driveLetter = isFolderPath ? CURRENT_FOLDER : ToAnsiExact(ToUpper(CommandArgument()), argumentExact);
    // A folder whose name the code page cannot hold is refused: its bytes
    // would name another folder, or none ("Dāta" as "Data").
    bool folderNameExact = true;
    // Where the system cannot tell the folder (a folder path that leads
    // nowhere; for "." a folder removed, one without search right, or one
    // whose path the system cannot give), no folder text can be had: the run
    // is refused with the argument as it was given, and no line names a
    // folder that is not the one the work would go into.
    bool folderKnown = !isFolderPath || entered;
    if (folderKnown && TextCompare(run.driveLetter, CURRENT_FOLDER) == 0) {
        ByteText current = ToAnsiExact(CurrentDirectory(), folderNameExact);
        folderKnown = Length(current) > 0;
        run.driveLetter = Mid(current, 1, 1);  // in the case the system reports it
        run.targetFolder = TrimTrailing(current, BACKSLASH) + BACKSLASH;
    } else if (!isFolderPath) {
        run.driveLetter = Mid(TrimBlanks(run.driveLetter), 1, 1);
        run.targetFolder = run.driveLetter + ":\\";
    }
    if (!folderKnown) {
        run.driveLetter = ByteText();
        run.targetFolder = isFolderPath ? ToAnsi(folderPath) : CURRENT_FOLDER;
    }

    ConsoleWriteLine(TITLE + NumberText(ToExtended(VERSION_NUMBER)));

    if (folderKnown && (Length(run.driveLetter) == 0 ||
                        FindAnyOf(1, run.driveLetter, CharRange(ACCEPT_FIRST_CODE, ACCEPT_LAST_CODE)) == 0)) {
        for (const char* line : HELP_LINES) ConsoleWriteLine(line);
        run.exitCode = EXIT_DONE;
        return false;
    }

    // Set before the checks, so it stays in place after a refusal too.
    SetConsoleTitleText(ToUtf16(TITLE));

    // The folder is held from here to the end of the run: from now on it is
    // this folder that the run works in, whatever happens to its name.
    if (!folderKnown || !folderNameExact ||
        FolderExists(ToUtf16(TrimTrailing(run.targetFolder, BACKSLASH))) != TRUE_VALUE ||
        HoldFolder(ToUtf16(run.targetFolder)) != TRUE_VALUE) {
        ConsoleWriteLine("Not found: \"" + PrintableText(run.targetFolder) + "\"");
        run.exitCode = EXIT_FOLDER_NOT_FOUND;
        return false;
    }

    // Work files of an earlier run mean either a wipe still running or one that
    // was cut off; starting over them could delete what the other run needs.
    // Anything at such a name counts, hidden or a folder or a link: the fill
    // would stop at it.
    if (AnyEntryMatches(ToUtf16(run.targetFolder + WORK_FILE_PATTERN)) == TRUE_VALUE) {
        ConsoleWriteLine("Error: Found existing work files. Is an active wipe happening?");
        ConsoleWriteLine("       Erase the \"" + PrintableText(run.targetFolder) + WORK_FILE_PATTERN +
                                   "\" files if Nullmark is not running.");
        run.exitCode = EXIT_WORK_FILES_PRESENT;
        return false;
    }
    return true;
}

int32_t WipeMain() {
    RunState run = {};
    run.exitCode = EXIT_DONE;
    run.chunkLimit = MAX_WORK_FILE_BYTES;
    run.workFileCount = 0;
    run.bytesStored = 0;

    if (ResolveTarget(run) && MeasureVolume(run)) {
        Interruption interruption = FillFreeSpace(run);
        if (interruption == Interruption::None) interruption = FillFreeRecords(run);
        RestoreFreeSpace(run, interruption);
        // A stopped run was asked for an end, not for more work.
        if (interruption == Interruption::None) TrimAfterWipe(run);
        ReportFailures(run);
    }
    ReleaseFolder();
    return run.exitCode;
}
