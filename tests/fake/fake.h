// Control of the fake platform: an in-memory process, console and volume that
// implements the declarations of platform/platform.h for the tests.
//
// The fake's ANSI code page is Windows-1252, so conversions show the
// difference between bytes and characters. Its one drive is C:, whose root is
// "C:\"; paths are compared without regard to letter case.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/win32/win32.h"
#include "platform/speech.h"

namespace fake {

// Everything back to a fresh process: empty volume, empty console, no
// failures, call counts 0, command line "NULLMARK", current directory "C:\".
void Reset();

// The speech the fake's system answers with: the Windows build's after Reset;
// SetSpeech makes the program speak as another system does.
void SetSpeech(const Speech& speech);

// --- Failure injection -------------------------------------------------------
// The nth call (1-based, counted from now) of the named platform function
// fails with the given system code: it does nothing and returns its failure
// value. FailFrom makes every call from the nth on fail.
void FailCall(const std::string& function, int nth, DWORD code);
void FailFrom(const std::string& function, int nth, DWORD code);
// The nth call does its work and returns success but leaves the code in
// GetLastError (a call that succeeds while reporting an error).
void LeaveErrorOnCall(const std::string& function, int nth, DWORD code);
// Calls made to the named function since Reset.
int CallCount(const std::string& function);
// Every platform call in order, by name.
const std::vector<std::string>& CallLog();
// Called by each fake function on entry: true when this call must fail, and
// then the code is already in the last error.
bool ShouldFail(const char* function);
// Called by each fake function before it returns success.
void Succeed(const char* function);
// Runs after every fake call has returned to the caller's guard would see it;
// a test can change the x87 control word here to check it is put back.
void SetAfterCallHook(std::function<void(const char* function)> hook);

// --- Process -----------------------------------------------------------------
void SetCommandLine(const std::u16string& commandLine);
void SetPlatformId(DWORD platformId);
void SetStartupInfo(const STARTUPINFOA& info);
const std::vector<DWORD>& Sleeps();
UINT ErrorMode();
// Runs inside ExitProcess, before the process ends with the code; a death
// test can look at the fake's state there and end with a code of its own.
void SetExitHook(std::function<void(UINT exitCode)> hook);
PHANDLER_ROUTINE ControlHandler();
// From now on StopRequested answers TRUE, as after a SIGTERM on Linux.
void RequestStop();

// --- Memory ------------------------------------------------------------------
// The sizes of the VirtualAlloc blocks not yet given back with VirtualFree.
std::vector<SIZE_T> LiveAllocations();

// --- Console -------------------------------------------------------------------
// The handles GetStdHandle gives. By default standard output is the console
// screen, standard input the console keyboard, standard error the console.
enum class StreamKind { Console, File, Invalid };
void SetStdOutputKind(StreamKind kind);
void SetStdErrorKind(StreamKind kind);
void SetHasConsole(bool hasConsole);  // false: "CONIN$" cannot be opened, titles fail
// The console's output code page: the OEM code page 437 at first, as a US
// console starts; and every code page set, in order.
constexpr UINT CONSOLE_OEM_CODE_PAGE = 437;
UINT ConsoleOutputCodePage();
const std::vector<UINT>& ConsoleCodePagesSet();
HANDLE StdHandle(DWORD which);
// Bytes written through each handle, and each WriteFile call to it.
const std::string& Written(HANDLE handle);
const std::vector<std::string>& Writes(HANDLE handle);
// Everything written to standard output, and its WriteFile calls.
const std::string& Output();
const std::vector<std::string>& OutputWrites();
const std::vector<std::u16string>& Titles();
DWORD ConsoleModeOf(HANDLE handle);
bool CursorWasRepaired();
void SetCursorSize(HANDLE handle, DWORD size);

// Console input records, in the order PeekConsoleInputW sees them.
void PushInput(const INPUT_RECORD& record);
// A key press and its release.
void PushKey(WCHAR character, WORD scanCode, DWORD controlKeyState = 0);
size_t PendingInput();

// --- Volume ----------------------------------------------------------------------
// The volume of drive C:. Free space is counted in clusters; every cluster a
// file's growth needs is taken from the free clusters and given back when the
// file is deleted or cut shorter.
void SetVolume(DWORD sectorsPerCluster, DWORD bytesPerSector, uint64_t freeClusters,
               uint64_t totalClusters);
uint64_t FreeClusters();
// Where a write would need more clusters than are free, it stores what fits
// and fails with ERROR_DISK_FULL.
// Clusters the volume reports as free on top of the real ones but never lets
// a file have, as XFS keeps back space for itself.
void SetPhantomFreeClusters(uint64_t clusters);
// Clusters the volume never reports as free but lets files take once the
// free ones are used, and takes back first when clusters are freed: the
// blocks ext4 keeps for root, as Wine shows them to the Windows build run
// as root (a free figure of 0 while its writes go on).
void SetHiddenReserveClusters(uint64_t clusters);
// File records as NTFS keeps them: from now on every new file takes one of
// `records` free records, and its data stays in the record, taking no
// cluster, while it is at most `bytesInRecord` long. Data that outgrows the
// record needs clusters for all of it, or the write stores nothing. A file
// created when no record is free fails with ERROR_DISK_FULL; a deleted file
// gives its record back. Files made by AddFile take none.
void SetFreeRecords(uint64_t records, uint32_t bytesInRecord);
uint64_t FreeRecords();
// The fewest free records there were at any moment since SetFreeRecords: 0
// when every free record was taken at once.
uint64_t FewestFreeRecords();
// From now on the table of records, once its free records are used, grows by
// `stepRecords` records for the next new file, each taking `recordClusters`
// free clusters (none free: the file is not created). TableGrowth counts the
// records it added.
void SetTableGrowth(uint32_t stepRecords, uint64_t recordClusters);
uint64_t TableGrowth();
// From now on every folder keeps its names in an index of blocks of
// `blockClusters` clusters holding `namesPerBlock` names each: a new file
// whose name the folder's blocks cannot hold takes a new block from the free
// clusters, or is not created (ERROR_DISK_FULL). The names already there fill
// the blocks they need, the last in part; blocks stay with the folder when
// names go.
void SetFolderIndex(uint32_t namesPerBlock, uint64_t blockClusters);
// From now on folders keep their entries as FAT or exFAT do (`kind`, which
// FolderEntryKind answers): a row of slots, `slotsPerCluster` to a cluster,
// one cluster at first. A new file's name takes the first run of free slots
// long enough for it (FAT: 1 for an 8.3 name in upper case, else 1 and one
// for every 13 units; exFAT: 2 and one for every 15 units); a folder without
// such a run takes the clusters it needs from the free ones, or the file is
// not created (ERROR_DISK_FULL). A deleted file's name stays in its slots,
// free now, until a new name takes any of them.
void SetFolderSlots(DWORD kind, uint32_t slotsPerCluster);
// An entry another program made in the folder, and its delete: it takes
// slots but is no file.
void AddSlotEntry(const std::u16string& folder, const std::u16string& name);
void DeleteSlotEntry(const std::u16string& folder, const std::u16string& name);
// The names, in upper case, that some free slot of the folder still holds.
std::vector<std::u16string> DeletedNames(const std::u16string& folder);
size_t FolderSlotCount(const std::u16string& folder);
// The folder of every GetDiskFreeSpaceExW call, as the caller named it.
const std::vector<std::u16string>& VolumeQueries();

// A volume that stores data in less space than it takes: a file whose
// compression is on holds `percentTaken` percent of its clusters (rounded
// up). Off: no compression, and DeviceIoControl's FSCTL_SET_COMPRESSION is
// refused, as on FAT. PerFile: every new file is compressed until the control
// turns it off. Forced: every file is compressed, and the control succeeds
// without effect (btrfs mounted with compress-force, a deduplicating volume).
enum class Compression { Off, PerFile, Forced };
void SetCompression(Compression mode, uint32_t percentTaken);
bool IsCompressed(const std::u16string& path);
// The reported free space leaves out what the file flushed last took, as a
// file system whose figure follows its writes one file late.
void SetFreeFigureLagsOneFile(bool lags);

void SetCurrentDirectory(const std::u16string& path);  // e.g. u"C:\\Work"
void AddFolder(const std::u16string& path);
// Takes the file's clusters from the free ones, as far as there are any.
void AddFile(const std::u16string& path, uint64_t size, DWORD attributes = FILE_ATTRIBUTE_ARCHIVE);
void SetAttributes(const std::u16string& path, DWORD attributes);
// The entry is owned by another user from now on, as OwnedByAnotherUser
// tells; every entry is the process's own user's until then.
void GiveToAnotherUser(const std::u16string& path);
// Gives the clusters back, as a delete by another program would; a folder
// goes with everything in it. False, and nothing removed, where a folder at
// or below the path is held open without FILE_SHARE_DELETE, as Windows
// refuses to remove or rename such a folder.
bool RemoveEntry(const std::u16string& path);
// Folders open now (by FILE_FLAG_BACKUP_SEMANTICS), by upper-case key.
std::vector<std::u16string> HeldFolders();
bool Exists(const std::u16string& path);
uint64_t FileSize(const std::u16string& path);
// False once any byte other than 0 was written to the file.
bool OnlyZeros(const std::u16string& path);
// The files directly in a folder, by name in upper case, with their sizes.
std::map<std::u16string, uint64_t> FilesIn(const std::u16string& folder);

struct FileWrite {
    std::u16string path;  // the full path in upper case, e.g. u"C:\\WORK\\00000001.NM!"
    uint32_t size;     // bytes asked for
    uint32_t written;  // bytes stored
};
const std::vector<FileWrite>& FileWrites();
// The cache: clusters whose new data a flush put on the disk, and clusters
// given back by a delete while their new data was still cached (never
// written). Files a test adds are on the disk already.
uint64_t ClustersWritten();
uint64_t ClustersDropped();
// Deleted files' clusters count as free only after CommitVolume, as on btrfs.
void SetFreedAtCommit(bool atCommit);
// An entry LeftBehind reports from now on, after those added before, as the
// deletes of a system that deletes by name leave one: its own folder that could not be removed
// (formerName empty), or an entry in it that could not go back to its name.
void LeaveBehind(const std::u16string& path, const std::u16string& formerName, bool another);
// What the speech says of a commit that succeeded (commitSettlesFreeSpace):
// true unless set, whichever speech is set.
void SetCommitSettles(bool settles);
// The folder paths CommitVolume and TrimFreeSpace were given, in order. A
// volume trims only when a test says it does (otherwise ERROR_NOT_SUPPORTED),
// and then reports every free cluster trimmed.
void SetTrims(bool trims);
const std::vector<std::u16string>& Commits();
const std::vector<std::u16string>& Trims();
// Runs after every WriteFile to a file (not to a console or stream); a test
// can press a key, free space or remove a file from here.
void SetFileWriteHook(std::function<void(const FileWrite& write)> hook);

}  // namespace fake
