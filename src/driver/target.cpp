// The first phase of the run: the argument read as the system names a
// target (a drive letter on Windows, a folder path on Linux), the banner, and
// the checks before anything is written.
#include <iterator>
#include <vector>

#include "console/output.h"
#include "driver/phases.h"
#include "driver/work_files.h"
#include "platform/folder.h"
#include "platform/speech.h"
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

// The help of the build that takes a folder path, after the banner.
constexpr const char* FOLDER_HELP_LINES[] = {
    "Wipes the free space of the file system that holds FOLDER: fills it with",
    "files of zeros, then deletes them, so that what deleted files held is gone",
    "from the disk. Nothing else on the disk is touched.",
    "Usage: nullmark FOLDER",
    "       nullmark --help | --version",
};
constexpr char USAGE_LINE[] = "Usage: nullmark FOLDER";
// Options are words of their own, in their case, as on every Linux tool.
const ByteText FOLDER_HELP_REQUESTS[] = {"-h", "--help"};
const ByteText VERSION_REQUEST = "--version";
constexpr char OPTION_LEAD = '-';

const ByteText BACKSLASH = "\\";
const ByteText CURRENT_FOLDER = ".";
const ByteText WORK_FILE_PATTERN = "*.NM!";

// What reading the argument found out about the folder.
struct TargetRead {
    // Where the system cannot tell the folder (for "." a folder removed, one
    // without search right, or one whose path the system cannot give), no
    // folder text can be had: the run is refused with the argument as it was
    // given, and no line names a folder that is not the one the work would
    // go into.
    bool folderKnown;
    // A folder whose name the code page cannot hold is refused: its bytes
    // would name another folder, or none ("Dāta" as "Data").
    bool folderNameExact;
};

// Reads the argument, a drive letter or ".", into the target.
TargetRead ReadDriveTarget(Target& target) {
    // Without best fit: a character the code page lacks becomes its default
    // character "?", which names no drive ("Ā" is not drive A), so an
    // argument that did not convert exactly needs no test of its own.
    bool argumentExact = true;
    target.driveLetter = ToAnsiExact(ToUpper(CommandArgument()), argumentExact);
    bool folderNameExact = true;
    bool folderKnown = true;
    if (TextCompare(target.driveLetter, CURRENT_FOLDER) == 0) {
        FolderText currentFolder = CurrentFolderText();
        const ByteText& current = currentFolder.text;
        folderNameExact = currentFolder.exact;
        folderKnown = currentFolder.fault == Fault::None && Length(current) > 0;
        target.driveLetter = Mid(current, 1, 1);  // in the case the system reports it
        target.folder = TrimTrailing(current, BACKSLASH) + BACKSLASH;
    } else {
        target.driveLetter = Mid(TrimBlanks(target.driveLetter), 1, 1);
        target.folder = target.driveLetter + ":\\";
    }
    if (!folderKnown) {
        target.driveLetter = ByteText();
        target.folder = CURRENT_FOLDER;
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

void WriteBanner() { ConsoleWriteLine(TITLE_PREFIX + NumberText(ToExtended(VERSION_NUMBER))); }

bool RefuseFolderNotFound(RunState& run) {
    ConsoleWriteErrorLine("Not found: \"" + PrintableText(run.target.folder) + "\"");
    run.outcome.refusal = Refusal::FolderNotFound;
    return false;
}

// Work files of an earlier run mean either a wipe still running or one that
// was cut off; starting over them could delete what the other run needs.
// Anything of the user's own at such a name counts, hidden or a folder or a
// link: the fill would stop at it. Another user's entry is no work file of
// this user's runs: it refuses nothing, and the fill, should it come to its
// name, ends there as at any name another program took.
bool CheckForWorkFiles(RunState& run) {
    const ByteText& folder = run.target.folder;
    if (AnyWorkFileThere(run.target.held, WORK_FILE_PATTERN).any) {
        ConsoleWriteErrorLine("Error: Found existing work files. Is an active wipe happening?");
        ConsoleWriteErrorLine("       Erase the \"" + PrintableText(folder) + WORK_FILE_PATTERN +
                              "\" files if Nullmark is not running.");
        run.outcome.refusal = Refusal::WorkFilesFound;
        return false;
    }
    return true;
}

// The checks before the fill, with the title set and the folder held. False,
// with the line said, when the run is refused.
bool CheckTarget(RunState& run, const TargetRead& read) {
    const ByteText& folder = run.target.folder;
    // The folder is held from here to the end of the run: from now on it is
    // this folder that the run works in, whatever happens to its name.
    HeldFolder held = {Fault::NotFound, Folder{0}};
    if (read.folderKnown && read.folderNameExact) held = HoldTargetFolder(folder);
    if (held.fault != Fault::None) return RefuseFolderNotFound(run);
    run.target.held = held.folder;
    return CheckForWorkFiles(run);
}

// Drive letters: the help for anything that names no drive, then the checks.
bool ResolveDriveTarget(RunState& run) {
    bool helpRequest = IsHelpRequest(FirstArgument());
    TargetRead read = helpRequest ? TargetRead{true, true} : ReadDriveTarget(run.target);
    WriteBanner();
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

bool IsOneOf(const ByteText& argument, const ByteText* requests, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (argument == requests[i]) return true;
    return false;
}

// A folder path: one argument, taken as given. The folder is held first and
// named after, so that the lines name the folder that was opened.
bool ResolveFolderTarget(RunState& run) {
    const std::vector<ByteText>& arguments = ProgramArguments();
    WriteBanner();
    const ByteText argument = arguments.size() == 1 ? arguments[0] : ByteText();
    if (argument == VERSION_REQUEST) {
        run.outcome.refusal = Refusal::HelpShown;
        return false;
    }
    if (IsOneOf(argument, FOLDER_HELP_REQUESTS, std::size(FOLDER_HELP_REQUESTS))) {
        for (const char* line : FOLDER_HELP_LINES) ConsoleWriteLine(line);
        run.outcome.refusal = Refusal::HelpShown;
        return false;
    }
    // None, more than one, an empty one, or an option of no meaning: a folder
    // named like an option is reached as "./-x".
    if (argument.empty() || argument[0] == OPTION_LEAD) {
        ConsoleWriteErrorLine(USAGE_LINE);
        run.outcome.refusal = Refusal::ArgumentUnusable;
        return false;
    }
    ShowTitle("");
    HeldFolder held = HoldTargetFolder(argument);
    FolderText text = FolderDisplayText(held.folder, argument);
    run.target.folder = text.fault == Fault::None ? text.text : argument;
    if (held.fault != Fault::None || text.fault != Fault::None) {
        ReleaseTargetFolder(held.folder);
        return RefuseFolderNotFound(run);
    }
    run.target.held = held.folder;
    return CheckForWorkFiles(run);
}

}  // namespace

bool ResolveTarget(RunState& run) {
    if (SystemSpeech().targetStyle == TargetStyle::FolderPath) return ResolveFolderTarget(run);
    return ResolveDriveTarget(run);
}

