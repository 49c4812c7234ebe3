// The first phase of the run: the argument read as a drive letter or a
// folder, the banner, and the checks before anything is written.
#include "console/output.h"
#include "driver/phases.h"
#include "driver/work_files.h"
#include "platform/folder.h"
#include "text/number.h"
#include "nullmark_version.h"

namespace {

constexpr int32_t VERSION_NUMBER = NULLMARK_VERSION_NUMBER;
// The drive letter's code lies in this range; anything else asks for help.
constexpr int ACCEPT_FIRST_CODE = 64;
constexpr int ACCEPT_LAST_CODE = 96;

constexpr const char* HELP_LINES[] = {
    "This program does a full wipe of the free space on a hard drive.",
    "The wipe is designed to be a simple way to make sure erased files",
    "and deleted information are really gone from the disk.",
    "Provide the drive letter to clean on the command line.",
    "Syntax: NULLMARK C",
};

// What a user types to ask for help, in any letter case: the Windows form and
// the forms of other command-line tools. Only the first argument counts.
const Utf16Text HELP_REQUESTS[] = {u"/?", u"-?", u"-H", u"--HELP"};

const ByteText BACKSLASH = "\\";
const ByteText CURRENT_FOLDER = ".";
const ByteText WORK_FILE_PATTERN = "*.NM!";

// A folder path of the system's own form (on Linux /media/stick, ./photos)
// names the folder the work files go into: the run enters it and goes on as
// for "." started there. False when the argument is no such path.
bool EnterFolderPath(const Utf16Text& argument, bool& entered) {
    FolderPathArgument path = EnterFolderPathArgument(argument);
    entered = path.isFolderPath && path.fault == Fault::None;
    return path.isFolderPath;
}

// What reading the argument found out about the folder.
struct TargetRead {
    // Where the system cannot tell the folder (a folder path that leads
    // nowhere; for "." a folder removed, one without search right, or one
    // whose path the system cannot give), no folder text can be had: the run
    // is refused with the argument as it was given, and no line names a
    // folder that is not the one the work would go into.
    bool folderKnown;
    // A folder whose name the code page cannot hold is refused: its bytes
    // would name another folder, or none ("Dāta" as "Data").
    bool folderNameExact;
};

// Reads the argument into the target.
TargetRead ReadTarget(Target& target) {
    // Without best fit: a character the code page lacks becomes its default
    // character "?", which names no drive ("Ā" is not drive A), so an
    // argument that did not convert exactly needs no test of its own.
    bool argumentExact = true;
    Utf16Text folderPath = FirstArgument();
    bool entered = false;
    bool isFolderPath = EnterFolderPath(folderPath, entered);
    target.driveLetter = isFolderPath ? CURRENT_FOLDER : ToAnsiExact(ToUpper(CommandArgument()), argumentExact);
    bool folderNameExact = true;
    bool folderKnown = !isFolderPath || entered;
    if (folderKnown && TextCompare(target.driveLetter, CURRENT_FOLDER) == 0) {
        FolderText currentFolder = CurrentFolderText();
        const ByteText& current = currentFolder.text;
        folderNameExact = currentFolder.exact;
        folderKnown = currentFolder.fault == Fault::None && Length(current) > 0;
        target.driveLetter = Mid(current, 1, 1);  // in the case the system reports it
        target.folder = TrimTrailing(current, BACKSLASH) + BACKSLASH;
    } else if (!isFolderPath) {
        target.driveLetter = Mid(TrimBlanks(target.driveLetter), 1, 1);
        target.folder = target.driveLetter + ":\\";
    }
    if (!folderKnown) {
        target.driveLetter = ByteText();
        target.folder = isFolderPath ? ToAnsi(folderPath) : CURRENT_FOLDER;
    }
    return TargetRead{folderKnown, folderNameExact};
}

bool IsHelpRequest(const Utf16Text& argument) {
    Utf16Text upper = ToUpper(argument);
    for (const Utf16Text& request : HELP_REQUESTS)
        if (TextCompare(upper, request) == 0) return true;
    return false;
}

// An argument that names no drive: the help text, for a call that was meant
// to wipe something.
bool NamesNoDrive(const Target& target) {
    return Length(target.driveLetter) == 0 ||
           FindAnyOf(1, target.driveLetter, CharRange(ACCEPT_FIRST_CODE, ACCEPT_LAST_CODE)) == 0;
}

// The checks before the fill, with the title set and the folder held. False,
// with the line said, when the run is refused.
bool CheckTarget(RunState& run, const TargetRead& read) {
    const ByteText& folder = run.target.folder;
    // The folder is held from here to the end of the run: from now on it is
    // this folder that the run works in, whatever happens to its name.
    HeldFolder held = {Fault::NotFound, Folder{0}};
    if (read.folderKnown && read.folderNameExact) held = HoldTargetFolder(folder);
    if (held.fault != Fault::None) {
        ConsoleWriteLine("Not found: \"" + PrintableText(folder) + "\"");
        run.outcome.refusal = Refusal::FolderNotFound;
        return false;
    }
    run.target.held = held.folder;
    // Work files of an earlier run mean either a wipe still running or one that
    // was cut off; starting over them could delete what the other run needs.
    // Anything of the user's own at such a name counts, hidden or a folder or
    // a link: the fill would stop at it. Another user's entry is no work file
    // of this user's runs: it refuses nothing, and the fill, should it come
    // to its name, ends there as at any name another program took.
    if (AnyWorkFileThere(run.target.held, WORK_FILE_PATTERN).any) {
        ConsoleWriteLine("Error: Found existing work files. Is an active wipe happening?");
        ConsoleWriteLine("       Erase the \"" + PrintableText(folder) + WORK_FILE_PATTERN +
                         "\" files if Nullmark is not running.");
        run.outcome.refusal = Refusal::WorkFilesFound;
        return false;
    }
    return true;
}

}  // namespace

bool ResolveTarget(RunState& run) {
    // Asked before the argument is read as a folder: on Linux "/?" is a path.
    bool helpRequest = IsHelpRequest(FirstArgument());
    TargetRead read = helpRequest ? TargetRead{true, true} : ReadTarget(run.target);
    ConsoleWriteLine(TITLE_PREFIX + NumberText(ToExtended(VERSION_NUMBER)));
    if (helpRequest || (read.folderKnown && NamesNoDrive(run.target))) {
        for (const char* line : HELP_LINES) ConsoleWriteLine(line);
        // A script must not take a call that wiped nothing for one that did.
        run.outcome.refusal = helpRequest ? Refusal::HelpShown : Refusal::ArgumentUnusable;
        return false;
    }
    // Set before the checks, so it stays in place after a refusal too.
    ShowTitle("");
    return CheckTarget(run, read);
}
