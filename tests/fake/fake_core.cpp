// Failure injection, the handle table, the last error and the calls that
// reach several kinds of object.
#include <map>

#include "fake_internal.h"

namespace fake {
namespace {

// One rule for one function name. Rules stay in the list after they have acted, until Reset.
struct Injection {
    int nth;       // counted from the call count when it was set
    bool onward;   // every call from nth on
    bool leaveOnly;  // succeed but leave the code
    DWORD code;
};

// State shared by the whole fake. A std::map holds the handles because its nodes stay put, so the
// pointers LookupHandle gives out survive later insertions. pendingLeave carries a code from
// ShouldFail to the Succeed of the same call.
struct CoreState {
    std::map<std::string, int> calls;
    std::map<std::string, std::vector<Injection>> injections;
    std::vector<std::string> log;
    std::function<void(const char*)> afterCall;
    std::map<uintptr_t, Handle> handles;
    uintptr_t nextHandle = 0x1000;
    DWORD lastError = 0;
    DWORD pendingLeave = 0;
};

CoreState& Core() {
    static CoreState state;
    return state;
}

}  // namespace

// Handle numbering starts again too, so a HANDLE kept from before a reset may later name a new
// object.
void Reset() {
    CoreState& core = Core();
    core.calls.clear();
    core.injections.clear();
    core.log.clear();
    core.afterCall = nullptr;
    core.handles.clear();
    core.nextHandle = 0x1000;
    core.lastError = 0;
    core.pendingLeave = 0;
    ResetProcess();
    ResetConsole();
    ResetText();
    ResetVolume();
    ResetMemory();
    ResetSpeech();
}

// Stores an absolute count: after 3 calls, nth 1 is kept as 4 and matches the next call alone.
void FailCall(const std::string& function, int nth, DWORD code) {
    Core().injections[function].push_back({Core().calls[function] + nth, false, false, code});
}

void FailFrom(const std::string& function, int nth, DWORD code) {
    Core().injections[function].push_back({Core().calls[function] + nth, true, false, code});
}

// Takes effect only in functions that go on to call Succeed; Sleep, for one, never does.
void LeaveErrorOnCall(const std::string& function, int nth, DWORD code) {
    Core().injections[function].push_back({Core().calls[function] + nth, false, true, code});
}

int CallCount(const std::string& function) {
    auto found = Core().calls.find(function);
    return found == Core().calls.end() ? 0 : found->second;
}

const std::vector<std::string>& CallLog() { return Core().log; }

void SetAfterCallHook(std::function<void(const char* function)> hook) { Core().afterCall = std::move(hook); }

// The call is counted and logged before the hook runs, so a hook sees it in CallCount and CallLog.
// The hook runs on entry, ahead of the function's own work.
bool ShouldFail(const char* function) {
    CoreState& core = Core();
    int count = ++core.calls[function];
    core.log.push_back(function);
    if (core.afterCall) core.afterCall(function);
    // Drops a code left by an earlier call that never reached Succeed, which would otherwise
    // surface in this one.
    core.pendingLeave = 0;
    auto found = core.injections.find(function);
    if (found == core.injections.end()) return false;
    // The first matching rule in the order added decides: an earlier leave-only rule hides a later
    // failure for the same call.
    for (const Injection& injection : found->second) {
        bool hit = injection.onward ? count >= injection.nth : count == injection.nth;
        if (!hit) continue;
        if (injection.leaveOnly) {
            core.pendingLeave = injection.code;
            return false;
        }
        core.lastError = injection.code;
        return true;
    }
    return false;
}

void Succeed(const char* /*function*/) {
    // With nothing pending the last error keeps its old value; success does not clear it.
    if (Core().pendingLeave != 0) Core().lastError = Core().pendingLeave;
    Core().pendingLeave = 0;
}

// Values rise by 4 and are not reused before Reset, so a closed handle stays unknown.
HANDLE NewHandle(const Handle& handle) {
    CoreState& core = Core();
    uintptr_t value = core.nextHandle;
    core.nextHandle += 4;
    core.handles[value] = handle;
    return reinterpret_cast<HANDLE>(value);
}

// The pointer is into the table and dies with FreeHandle or Reset.
Handle* LookupHandle(HANDLE handle) {
    auto found = Core().handles.find(reinterpret_cast<uintptr_t>(handle));
    return found == Core().handles.end() ? nullptr : &found->second;
}

void FreeHandle(HANDLE handle) { Core().handles.erase(reinterpret_cast<uintptr_t>(handle)); }

}  // namespace fake

using namespace fake;

void SetLastError(DWORD code) { Core().lastError = code; }
DWORD GetLastError() { return Core().lastError; }

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES*,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
    // Console and disk opens share this one count.
    if (ShouldFail("CreateFileW")) return INVALID_HANDLE_VALUE;
    if (fileName != nullptr && std::u16string(fileName) == u"CONIN$") return OpenConsoleInput();
    return CreateDiskFile(fileName, desiredAccess, shareMode, creationDisposition, flagsAndAttributes);
}

DWORD GetFileType(HANDLE file) {
    if (ShouldFail("GetFileType")) return FILE_TYPE_UNKNOWN;
    Handle* handle = LookupHandle(file);
    if (handle == nullptr) return Fail(ERROR_INVALID_HANDLE, FILE_TYPE_UNKNOWN);
    Succeed("GetFileType");
    // Other kinds give the same value as a failure, but without setting an error here.
    return handle->kind == HandleKind::File ? FILE_TYPE_DISK : FILE_TYPE_UNKNOWN;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, OVERLAPPED*) {
    // Zeroed first, so every early failure reports 0 bytes.
    if (bytesWritten != nullptr) *bytesWritten = 0;
    if (ShouldFail("WriteFile")) return FALSE;
    Handle* handle = LookupHandle(file);
    if (handle == nullptr) return Fail(ERROR_INVALID_HANDLE, FALSE);
    BOOL ok = FALSE;
    if (handle->kind == HandleKind::Stream) ok = WriteStream(*handle, file, buffer, bytesToWrite, bytesWritten);
    else if (handle->kind == HandleKind::File) ok = WriteDiskFile(*handle, buffer, bytesToWrite, bytesWritten);
    else return Fail(ERROR_INVALID_HANDLE, FALSE);
    // Skipped on failure, so a pending code cannot replace the write's own error.
    if (ok) Succeed("WriteFile");
    return ok;
}

BOOL CloseHandle(HANDLE object) {
    if (ShouldFail("CloseHandle")) return FALSE;
    Handle* handle = LookupHandle(object);
    // Search handles are refused, as Windows closes them with FindClose.
    if (handle == nullptr || handle->kind == HandleKind::Search) return Fail(ERROR_INVALID_HANDLE, FALSE);
    // Must precede FreeHandle, which destroys the record passed here; if it fails, the handle
    // stays open.
    if (handle->kind == HandleKind::File && !CloseDiskFile(*handle)) return FALSE;
    FreeHandle(object);
    Succeed("CloseHandle");
    return TRUE;
}
