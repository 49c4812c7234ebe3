// The Win32 calls the Windows backend makes.
//
// On Windows this header is the system's own headers. Elsewhere it declares
// the part of the Win32 interface that the backend calls, and no more: only
// the calls, flags, fields and error codes it uses, each with the meaning it
// needs of it (so there is no disposition but CREATE_NEW and OPEN_EXISTING,
// no file time, no move from the end of a file), for tests/fake/, which
// implements them as an in-memory volume and console so that the tests run
// the program's whole runs over the Windows backend on any system. The
// meaning of each call, including the Windows error codes it leaves in
// GetLastError, is the same in both.
#pragma once

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <objbase.h>
#include <winioctl.h>

// UTF-16 texts are char16_t everywhere in the program; Windows spells its
// 16-bit unit wchar_t. The two have the same size and representation there.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "WCHAR must be a 16-bit unit");
inline const WCHAR* WidePtr(const char16_t* text) { return reinterpret_cast<const WCHAR*>(text); }
inline WCHAR* WidePtr(char16_t* text) { return reinterpret_cast<WCHAR*>(text); }
inline const char16_t* Utf16Ptr(const WCHAR* text) { return reinterpret_cast<const char16_t*>(text); }

#else  // not Windows: our own declarations

#include <cstddef>
#include <cstdint>

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint16_t USHORT;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef int BOOL;
typedef char CHAR;
typedef char16_t WCHAR;
typedef int32_t HRESULT;
typedef void* HANDLE;
typedef void* HWND;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
typedef BOOL* LPBOOL;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef BOOL (*PHANDLER_ROUTINE)(DWORD controlType);
typedef std::size_t SIZE_T;

#define WINAPI

inline const WCHAR* WidePtr(const char16_t* text) { return text; }
inline WCHAR* WidePtr(char16_t* text) { return text; }
inline const char16_t* Utf16Ptr(const WCHAR* text) { return text; }

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
constexpr DWORD MAX_PATH = 260;
constexpr HRESULT S_OK = 0;

// Standard handles.
constexpr DWORD STD_INPUT_HANDLE = static_cast<DWORD>(-10);
constexpr DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);
constexpr DWORD STD_ERROR_HANDLE = static_cast<DWORD>(-12);

// Version and start-up information.
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
constexpr DWORD STARTF_USESTDHANDLES = 0x100;

// Message box.
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_TASKMODAL = 0x2000;
constexpr UINT MB_SETFOREGROUND = 0x10000;

// Error mode.
constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
constexpr UINT SEM_NOOPENFILEERRORBOX = 0x8000;

// Console modes.
constexpr DWORD ENABLE_PROCESSED_OUTPUT = 0x0001;
constexpr DWORD ENABLE_WRAP_AT_EOL_OUTPUT = 0x0002;

// Console control events.
constexpr DWORD CTRL_C_EVENT = 0;
constexpr DWORD CTRL_BREAK_EVENT = 1;
constexpr DWORD CTRL_CLOSE_EVENT = 2;
constexpr DWORD CTRL_LOGOFF_EVENT = 5;
constexpr DWORD CTRL_SHUTDOWN_EVENT = 6;

// Console input records.
constexpr WORD KEY_EVENT = 0x0001;
constexpr WORD MOUSE_EVENT = 0x0002;
constexpr WORD WINDOW_BUFFER_SIZE_EVENT = 0x0004;
constexpr WORD MENU_EVENT = 0x0008;
constexpr WORD FOCUS_EVENT = 0x0010;
constexpr DWORD RIGHT_ALT_PRESSED = 0x0001;
constexpr DWORD LEFT_ALT_PRESSED = 0x0002;
constexpr DWORD LEFT_CTRL_PRESSED = 0x0008;
constexpr DWORD SHIFT_PRESSED = 0x0010;
constexpr WORD VK_ESCAPE = 0x1B;

// Files.
constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x04;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
constexpr DWORD FILE_LIST_DIRECTORY = 0x0001;
constexpr DWORD FILE_READ_ATTRIBUTES = 0x0080;
constexpr DWORD DELETE = 0x00010000;
constexpr DWORD DUPLICATE_SAME_ACCESS = 0x00000002;
constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;
constexpr DWORD FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr DWORD FILE_TYPE_UNKNOWN = 0;
constexpr DWORD FILE_TYPE_DISK = 1;
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;

// Device and file-system controls.
constexpr DWORD FILE_DEVICE_FILE_SYSTEM = 0x9;
constexpr DWORD METHOD_BUFFERED = 0;
constexpr DWORD FILE_READ_DATA = 0x1;
constexpr DWORD FILE_WRITE_DATA = 0x2;
constexpr DWORD FSCTL_SET_COMPRESSION =
    (FILE_DEVICE_FILE_SYSTEM << 16) | ((FILE_READ_DATA | FILE_WRITE_DATA) << 14) | (16 << 2) | METHOD_BUFFERED;
static_assert(FSCTL_SET_COMPRESSION == 0x9C040, "the file system's control 16, buffered, read and write");
constexpr USHORT COMPRESSION_FORMAT_NONE = 0;

// Text conversion.
constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;
constexpr DWORD MB_PRECOMPOSED = 0x1;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x400;

// Memory.
constexpr DWORD MEM_COMMIT = 0x1000;
constexpr DWORD MEM_RESERVE = 0x2000;
constexpr DWORD MEM_RELEASE = 0x8000;
constexpr DWORD PAGE_READONLY = 0x02;

// System error codes the backends report, with Windows' numbers. The program
// acts on a few of them (a full disk, a name already taken, a path not
// found, a call not offered); the others say why a call failed, for the
// backend's translation into faults and for the tests.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_INVALID_FUNCTION = 1;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_WRITE_PROTECT = 19;
constexpr DWORD ERROR_NOT_READY = 21;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_HANDLE_DISK_FULL = 39;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_CALL_NOT_IMPLEMENTED = 120;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_BUSY = 170;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_NO_DATA = 232;
constexpr DWORD ERROR_INVALID_ADDRESS = 487;
constexpr DWORD ERROR_NOACCESS = 998;
constexpr DWORD ERROR_INVALID_FLAGS = 1004;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr DWORD ERROR_IO_DEVICE = 1117;
constexpr DWORD ERROR_CANT_RESOLVE_FILENAME = 1921;

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};

// Of the start-up information the program reads the flags and the three
// standard handles they may name.
struct STARTUPINFOA {
    DWORD cb;
    DWORD dwFlags;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};

struct OVERLAPPED;

struct CONSOLE_CURSOR_INFO {
    DWORD dwSize;
    BOOL bVisible;
};

struct KEY_EVENT_RECORD {
    BOOL bKeyDown;
    WORD wRepeatCount;
    WORD wVirtualKeyCode;
    WORD wVirtualScanCode;
    struct {
        WCHAR UnicodeChar;
    } uChar;
    DWORD dwControlKeyState;
};

struct INPUT_RECORD {
    WORD EventType;
    union {
        KEY_EVENT_RECORD KeyEvent;
        BYTE otherEvent[16];  // mouse, window-size, menu and focus events: never looked into
    } Event;
};

struct ULARGE_INTEGER {
    uint64_t QuadPart;
};
typedef ULARGE_INTEGER* PULARGE_INTEGER;

// Of what a search finds, the program reads the attributes and the name.
struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    WCHAR cFileName[MAX_PATH];
};

// What GetFileInformationByHandle tells of an open file. The volume's serial
// number and the file index together name the file: no other file of the
// volume has them while it exists, and none that comes after it does.
struct BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    DWORD dwVolumeSerialNumber;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
};

// SetFileInformationByHandle: of its classes only the delete disposition,
// which deletes the very file the handle is open on, whatever is at its name.
enum FILE_INFO_BY_HANDLE_CLASS { FileDispositionInfo = 4 };
struct FILE_DISPOSITION_INFO {
    BYTE DeleteFile;
};

static_assert(sizeof(OSVERSIONINFOA) == 148, "OSVERSIONINFOA is 148 bytes");

// Process, start-up and message box.
BOOL GetVersionExA(OSVERSIONINFOA* versionInfo);
void GetStartupInfoA(STARTUPINFOA* startupInfo);
[[noreturn]] void ExitProcess(UINT exitCode);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
HRESULT CoInitialize(LPVOID reserved);
void CoUninitialize();
void Sleep(DWORD milliseconds);

// Error state.
UINT SetErrorMode(UINT mode);
void SetLastError(DWORD code);
DWORD GetLastError();

// Memory. Pages of a new allocation read as zero; MEM_RELEASE frees a whole
// allocation and takes a size of 0.
LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect);
BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType);

// Console.
HANDLE GetStdHandle(DWORD which);
BOOL GetConsoleMode(HANDLE console, LPDWORD mode);
BOOL SetConsoleMode(HANDLE console, DWORD mode);
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);
BOOL GetConsoleCursorInfo(HANDLE console, CONSOLE_CURSOR_INFO* info);
BOOL SetConsoleCursorInfo(HANDLE console, const CONSOLE_CURSOR_INFO* info);
BOOL SetConsoleTitleW(LPCWSTR title);
BOOL PeekConsoleInputW(HANDLE console, INPUT_RECORD* buffer, DWORD length, LPDWORD eventsRead);
BOOL ReadConsoleInputW(HANDLE console, INPUT_RECORD* buffer, DWORD length, LPDWORD eventsRead);
UINT GetConsoleOutputCP();
BOOL SetConsoleOutputCP(UINT codePage);

// Files, folders and volumes.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   SECURITY_ATTRIBUTES* securityAttributes, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
DWORD GetFileType(HANDLE file);
// The program always passes the high part, so positions beyond 4 GiB are
// reported whole; a null distanceHigh is refused with ERROR_INVALID_PARAMETER.
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod);
BOOL SetEndOfFile(HANDLE file);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               OVERLAPPED* overlapped);
BOOL CloseHandle(HANDLE object);
BOOL FlushFileBuffers(HANDLE file);
DWORD GetFileAttributesW(LPCWSTR fileName);
HANDLE FindFirstFileW(LPCWSTR fileName, WIN32_FIND_DATAW* findData);
BOOL FindNextFileW(HANDLE search, WIN32_FIND_DATAW* findData);
BOOL FindClose(HANDLE search);
BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* information);
// Only handles of this process, duplicated into it: a second handle of the
// same open file, which lives until its own CloseHandle.
HANDLE GetCurrentProcess();
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target, DWORD desiredAccess,
                     BOOL inheritHandle, DWORD options);
BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS informationClass, LPVOID information,
                                DWORD bufferSize);
DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer);
BOOL GetDiskFreeSpaceExW(LPCWSTR directoryName, PULARGE_INTEGER freeBytesAvailableToCaller,
                         PULARGE_INTEGER totalNumberOfBytes, PULARGE_INTEGER totalNumberOfFreeBytes);
BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize, LPVOID outBuffer,
                     DWORD outBufferSize, LPDWORD bytesReturned, OVERLAPPED* overlapped);

// Text.
LPWSTR GetCommandLineW();
UINT GetACP();
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideText, int wideLength,
                        LPSTR bytes, int byteCapacity, LPCSTR defaultChar, LPBOOL usedDefaultChar);
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR bytes, int byteLength,
                        LPWSTR wideText, int wideCapacity);
DWORD CharUpperBuffW(LPWSTR text, DWORD length);

#endif  // _WIN32

// --- Beyond the Win32 calls ------------------------------------------------
// What Windows offers beyond these calls, or does not offer, sits behind a
// function of our own, declared here with one meaning: src/platform/win32/
// implements it over Windows, tests/fake/ for the tests.
// Where a system has nothing to offer, its backend does nothing and says so
// by its result. One block per subject, each with its comment.

// Stop requests. TRUE once the system has asked the process to stop in an
// orderly way, so that the wipe stops as on Escape and gives the free space
// back. On POSIX systems SIGTERM and SIGHUP ask (each unless the parent set
// it to be ignored), and so do SIGINT and SIGQUIT once the control handler
// has taken them as Ctrl+C and Ctrl+Break. Windows asks a console program
// nothing of the kind (closing its console ends it; Ctrl+C reaches the
// control handler), and the answer there is always FALSE.
BOOL StopRequested();
// Ends the process by the signal that asked it to stop, with the terminal
// put back, so that its parent sees the signal (a shell: 130 for SIGINT);
// returns where no signal asked, and always on Windows.
void EndByStopSignal();
// What the system layer does first, with main's arguments, before any other
// call: on POSIX systems the closed standard descriptors opened on
// /dev/null, the command line taken from the arguments, the signal and
// job-control handlers. Nothing on Windows, which has done all of that.
void PrepareProcess(int argc, char** argv);

#include <cstddef>
#include <cstdint>

// Path lengths. The longest path the program hands to the file calls, in
// UTF-16 units without the zero unit after it. Windows refuses a path of
// MAX_PATH units or more unless it is given in a form the program does not
// use, so the Windows build keeps to 256. A POSIX system reaches every path
// here through the folder the program holds open, whatever its depth; its
// build takes paths as long as a Windows path can ever be, 32,767 units.
#ifdef _WIN32
constexpr std::size_t LONGEST_PATH_UNITS = 256;
static_assert(LONGEST_PATH_UNITS < MAX_PATH, "room for the zero unit within MAX_PATH");
#else
constexpr std::size_t LONGEST_PATH_UNITS = 32767;
#endif
// Longest path a work file is created at, without its zero unit: one less
// than the searches take, as on Windows (255 of 256).
constexpr std::size_t OPEN_PATH_UNITS = LONGEST_PATH_UNITS - 1;

// The volume's commit. Has the file system that holds the folder write out
// and commit what it still holds pending, so that the space freed by deleted
// files counts as free at once (btrfs frees it only at its next commit, up to
// 30 seconds later). TRUE when done. FALSE with ERROR_NOT_SUPPORTED where the
// system offers this process no commit (on Windows, a volume the user may not
// open): nothing has happened then. FALSE with any other code where the
// commit was made and failed (an I/O error, a volume gone read-only): what
// the file system held, the deletes among it, may not be on the device.
// Called once the deletes in the folder are done.
BOOL CommitVolume(LPCWSTR folderPath);

// The trim. Tells the device that every free block of the file system that
// holds the folder holds nothing of use (a discard), so that what no file can
// overwrite (blocks the file system keeps back, cells an SSD or a thin disk
// has remapped) is given up as well. *trimmedBytes is what the system reports
// it trimmed. FALSE with the last error set where the system refuses (no
// right), cannot (the device or the file system discards nothing) or has no
// such call (Windows has none for a program); nothing has happened then.
BOOL TrimFreeSpace(LPCWSTR folderPath, uint64_t* trimmedBytes);

// What the deletes left behind. Where a system deletes only by name, a
// delete moves the entry at the file's name into a folder of its own in the
// same folder, checks it there and removes it, and removes that folder once
// the folder's deletes are done (the fake reports such entries as a test
// adds them). Some of it can stay: the folder, where its removal fails (an I/O
// error); an entry that could not go back to its name, where the file system
// can neither rename without replacing nor link (exFAT through FUSE), or the
// name was taken meanwhile; the handle's own file, where its unlink failed
// and it could not go back. Nothing removes such an entry later. The nth of
// them (from 0), in the order they stayed: TRUE, with `path` its path below
// the folder the deletes were in ("nullmark-0123ABCD.NM!" for the folder,
// "nullmark-0123ABCD.NM!\2" for an entry in it), `formerName` its name in
// that folder before the delete (empty for the folder itself) and *another
// TRUE where the entry was not the handle's file; FALSE once there is no
// nth. Windows deletes the file in place and leaves nothing: FALSE there.
BOOL LeftBehind(DWORD index, LPWSTR path, DWORD pathUnits, LPWSTR formerName, DWORD formerUnits, BOOL* another);

// The blocks of a small file, taken at once. Gives a file just created, which
// holds nothing yet, the blocks for its first `bytes` bytes now, exactly so
// many, its size unchanged; the writes that follow fill them. ext4 answers
// the first write of a small file (16 blocks or fewer, 64 KiB on 4 KiB
// blocks) by setting aside a stretch of up to 2 MiB for it and the small
// files after it: what the file does not take of it counts as free, yet no
// other file is given it and no trim reaches it while the volume is mounted,
// so the deleted data in it stays. Blocks taken at once come without such a
// stretch. Done there only, and only for files that small: ext4 is the one
// file system known to set such a stretch aside, and elsewhere blocks taken
// ahead could change how a small file is kept (NTFS keeps one inside its
// file record); Windows sets nothing aside. TRUE when done or when there is
// nothing to do; FALSE, with the last error set, where the system refused
// (the volume full): the writes then take their blocks as they would have.
BOOL AllocateSmallFile(HANDLE file, uint64_t bytes);

// Owners. TRUE where the entry at the path (the entry itself, not what a
// link leads to) belongs to a user other than the one the process runs as:
// on POSIX systems, where its owner is not the effective user. FALSE where
// it is the user's own, and where that cannot be told (nothing at the path,
// a failed stat): what cannot be told counts as the user's own. The check
// for work files of an earlier run passes over another user's entries, which
// no run of this user can have left. Windows keeps a file's owner in its
// security descriptor, which none of the calls the program makes reads (the
// owner would take a security query and a token query of its own for each
// entry); there the answer is always FALSE, and every entry counts.
BOOL OwnedByAnotherUser(LPCWSTR path);

// Folders that keep deleted names. FAT (with its long names) and exFAT keep
// a deleted file's entry in its folder, marked free, with the name still
// readable, until a new entry takes those slots; a new entry takes the first
// run of free slots long enough for its name. FolderEntryKind tells which of
// them holds the folder, as the slots a name takes differ: on FAT one for a
// name of the 8.3 form in upper case, else one for every 13 units of the
// long name and one more; on exFAT two and one for every 15 units.
// FOLDER_ENTRIES_OTHER for any other file system, and where the system
// cannot tell (the last error is set then).
constexpr DWORD FOLDER_ENTRIES_OTHER = 0;
constexpr DWORD FOLDER_ENTRIES_FAT = 1;
constexpr DWORD FOLDER_ENTRIES_EXFAT = 2;
DWORD FolderEntryKind(LPCWSTR folderPath);
