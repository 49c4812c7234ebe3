// How the system the program runs on names things and ends lines: the one
// place where the program's lines differ between its builds. A value chosen
// when the program runs (not a build setting), so that the fake can speak
// either way and both forms are tested on it.
#pragma once

enum class TargetStyle {
    // The argument is a drive letter, or "." for the current folder; paths
    // are the drive's, with "\" between their parts (Windows).
    DriveLetter,
    // The argument is one folder path, as given; paths are the system's,
    // with "/" between their parts (Linux).
    FolderPath,
};

struct Speech {
    TargetStyle targetStyle;
    const char* lineEnd;  // what ends each line written
    char separator;       // between a folder's path and a name in it
    // True where a commit that succeeded leaves the free space the system
    // reports true at once, so that the restore need not wait for it.
    bool commitSettlesFreeSpace;
    // True where error lines go to a stream of their own (standard error);
    // false where every line goes to standard output.
    bool errorsApart;
};

// The running system's speech; the same answer on every call.
const Speech& SystemSpeech();
