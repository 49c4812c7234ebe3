// The Win32 calls of the program, implemented over POSIX.
//
// How Windows ideas map onto a POSIX system:
//
// Drives. "C:" is the file system that holds the process's current directory;
// its root is that file system's mount point, found by walking up from the
// current directory while the device number stays the same. "C:\a\b" names
// <mount point>/a/b and "C:" alone names the current directory. Other drive
// letters name nothing: a path on them is not found. The current directory is
// reported as "C:\" followed by its path below the mount point, with "\" as
// the separator.
//
// Code page. The ANSI code page is UTF-8. Bytes that are not valid UTF-8 (in a
// file name, an argument) become the lone surrogates U+DC80 to U+DCFF and turn
// back into the same bytes, so a name read from the system and handed back
// names the same file.
//
// Console. The console is the controlling terminal, /dev/tty. CreateFileW of
// "CONIN$" opens it; without a terminal that fails as on a process without a
// console. Titles go to the terminal as the xterm title sequence, never into
// standard output. The command line is the program's name (quoted when it
// holds a blank) and its arguments joined by single blanks.
//
// Control events come from signals: SIGINT is CTRL_C_EVENT and SIGQUIT
// CTRL_BREAK_EVENT. The handler is called as Windows calls it, and the
// process ends where Windows would end it: whenever the handler returns
// FALSE. SIGTERM and SIGHUP are stop requests (stop.cpp), which Windows has
// no equivalent of. SIGPIPE is ignored, so writing to a closed pipe is a
// failed write, as on Windows, and never kills a run in the middle of a fill.
//
// Unlike a Windows console, which its shell resets, a terminal keeps its modes
// after a program ends; a terminal left without echo breaks the user's shell.
// So the layer puts the terminal's settings back whenever the process ends in
// a way it can catch: a normal end, ExitProcess and the signals above. A
// terminal is also shared with the shell's other jobs: the program sets and
// reads it only while in its foreground, and puts it back while stopped
// (terminal.cpp).
//
// Errors. Failures are reported through SetLastError with Windows codes,
// translated from errno by one table (errors.cpp).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/platform.h"
#include "retry.h"

namespace posix {

enum class HandleKind { File, Terminal, Search };

struct SearchState;  // find.cpp

// What a HANDLE points to.
struct Handle {
    HandleKind kind;
    int fd;                   // File and Terminal
    bool ownsFd;              // false for the standard streams' descriptors
    SearchState* search;      // Search
    // File: where it was opened (the folder descriptor is not the handle's),
    // for a delete through the handle.
    int openedIn = AT_FDCWD;
    std::string openedAs;
    // File: a write-out the device refused, seen before the file's flush.
    int writebackError = 0;
};

HANDLE NewHandle(HandleKind kind, int fd, bool ownsFd);
Handle* LookupHandle(HANDLE handle);  // null for INVALID_HANDLE_VALUE and null
void FreeHandle(HANDLE handle);

// errors.cpp: the one errno-to-Windows table.
DWORD WindowsErrorFromErrno(int error);
// Sets the last error from errno and returns the failure value given.
template <typename T>
T FailFromErrno(int error, T value) {
    SetLastError(WindowsErrorFromErrno(error));
    return value;
}
template <typename T>
T FailWith(DWORD code, T value) {
    SetLastError(code);
    return value;
}

// utf8.cpp: the ANSI code page, UTF-8 with undecodable bytes kept as U+DC80-U+DCFF.
std::u16string BytesToUtf16(const char* bytes, size_t length);
std::string Utf16ToBytes(const char16_t* text, size_t length);

// paths.cpp: drive paths to POSIX paths and back.
// Fills `out` with the POSIX path a Windows path names; false (and the last
// error set to ERROR_PATH_NOT_FOUND) when it names no place on this system.
bool PosixPath(const char16_t* windowsPath, std::string& out);
// The mount point that stands for C:\, and the current directory below it.
bool DriveRoot(std::string& mountPoint);
// Also remembers the text, so that paths inside it keep leading to this
// folder however it is renamed or replaced afterwards.
bool WindowsCurrentDirectory(std::u16string& out);

// Where a Windows path leads: a path relative to a folder descriptor
// (AT_FDCWD: the current directory). Every call that takes a path finds its
// place here. A path inside a held folder is relative to that folder's
// descriptor; one inside the reported current directory is relative to the
// current directory itself, and is not found when the reported text cannot
// name it (a backslash in a name). False, with the last error set, when the
// path names no place.
struct Location {
    int folder;
    std::string path;
};
bool Locate(const char16_t* windowsPath, Location& out);
// A folder opened with FILE_FLAG_BACKUP_SEMANTICS is held from its open to
// its CloseHandle: paths inside it lead to its descriptor.
void HoldFolderAt(int fd, const std::u16string& windowsPath);
void ForgetFolder(int fd);
// A descriptor of the folder a Windows path names, found as Locate finds it
// (so a held folder is this folder, however it was renamed); -1, with the
// last error set, where there is none. The caller closes it.
int OpenFolder(const char16_t* windowsPath);
// Runs `call` (0 for done, -1 and errno for a failure) on a descriptor of
// that folder, again while a signal cuts it short; false, with the last error
// set, where there is no such folder or the call fails.
template <typename Call>
bool CallOnFolder(const char16_t* windowsPath, Call call) {
    int fd = OpenFolder(windowsPath);
    if (fd < 0) return false;
    int result = RetryInterrupted([&] { return call(fd); });
    int error = errno;
    close(fd);
    return result == 0 || FailFromErrno(error, false);
}

// io.cpp: writes all `size` bytes to fd, again for what a write left; the
// count written. Where that is short, `error` is the errno of the write
// that failed, or 0 for a write that stored nothing.
size_t WriteAllOf(int fd, const char* bytes, size_t size, int& error);
// writeback.cpp: starts writing out the `written` bytes just stored before
// the file position, and waits for an earlier stretch (see there).
void StartWriteback(Handle& handle, size_t written);
// The first write-out the device refused that the file's flush has not yet
// reported (an errno), or 0; reported once.
int TakeWritebackError(Handle& handle);

// standard_descriptors.cpp: 0, 1 and 2 opened on /dev/null where they are
// closed at start, before anything else can be given their numbers.
void OpenMissingStandardDescriptors();

// process.cpp: the command line as given to main, and the control events.
void SetCommandLineArguments(int argc, char** argv);
void InstallSignalHandling();

// terminal.cpp: the terminals whose settings the program changes.
// Sets the local flags `flags` of the terminal behind `fd` to those in `on`
// (clearing ICANON also makes reads return at once), now if the process is in
// the terminal's foreground, else once it gets there.
bool ChangeTerminalFlags(int fd, tcflag_t flags, tcflag_t on);
// True when the process may read from and write to the terminal now, that is
// in its foreground; the program's settings are then in force on it.
bool ClaimTerminal(int fd);
// Puts every terminal back as it was, for good: the process is ending.
// Async-signal-safe.
void RestoreTerminalSettings();
// Stop signals put the terminals back first; SIGCONT takes them again.
void InstallJobControlHandling();
// Holds off the job-control signals for a scope: no handler runs between a
// look at the foreground and the terminal call that relies on it, and a call
// made in the background fails at once instead of stopping the process.
struct JobControlBlocked {
    sigset_t before;
    JobControlBlocked();
    ~JobControlBlocked();
    JobControlBlocked(const JobControlBlocked&) = delete;
    JobControlBlocked& operator=(const JobControlBlocked&) = delete;
};

// stop.cpp: SIGTERM and SIGHUP recorded as a stop request; the first such
// signal, or 0. NoteStopSignal records another signal that asked for the
// stop (async-signal-safe). IgnoredAtStart: the parent set the signal to be
// ignored, and it stays so.
void InstallStopRequests();
int PendingStopSignal();
void NoteStopSignal(int signal);
bool IgnoredAtStart(int signal);

// title_stack.cpp: the terminal's own title, saved before the program's
// first title where the terminal is known to keep a stack of titles.
// TitleSavePrefix gives the bytes to send before that title (empty where
// the terminal keeps none, and after the first time); TitleSaveSent tells
// whether they reached the terminal behind fd. GiveBackTitle restores the
// saved title once, at the end; it is async-signal-safe.
std::string TitleSavePrefix();
void TitleSaveSent(int fd, bool reached);
void GiveBackTitle();

// console.cpp: "CONIN$" opens the terminal and switches it to key reading
// (no line editing, no echo, reads that never wait).
HANDLE OpenConsoleInput();
int TerminalFd();  // the descriptor of the terminal the layer opened, or -1
void ForgetTerminal(int fd);

// keyboard.cpp: drops the keys read from a terminal descriptor and not yet
// taken, so that a terminal opened later on the same number starts empty.
void ForgetTerminalInput(int fd);

// delete_by_handle.cpp: the folder of the run's own in which a file of a
// held folder is checked before it is deleted: made for the folder's
// descriptor (where it can be), removed once that descriptor is closed.
void PreparePrivateFolder(int folderFd);
void ReleasePrivateFolder(int folderFd);

// files.cpp: CreateFileW of everything but "CONIN$".
HANDLE CreateDiskFile(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, DWORD creationDisposition,
                      DWORD flagsAndAttributes);

}  // namespace posix
