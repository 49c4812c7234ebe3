// The fake process: version, start-up information, exit, message box,
// error mode, COM, sleeping, the command line and stop requests.
#include <cstdlib>
#include <cstring>

#include "fake_internal.h"

namespace fake {
namespace {

// Holds the process-wide values that a test sets and the Windows functions below hand back, along
// with records of what was called, such as the sleeps. Nothing here waits or shows a window: Sleep
// only notes the time and MessageBoxA answers at once. ResetProcess has to run before the first
// use, because it supplies the default command line.
struct ProcessState {
    std::u16string commandLine;
    DWORD platformId = VER_PLATFORM_WIN32_NT;
    STARTUPINFOA startupInfo{};
    std::vector<DWORD> sleeps;
    UINT errorMode = 0;
    std::function<void(UINT)> exitHook;
    bool stopRequested = false;
};

ProcessState& Process() {
    static ProcessState state;
    return state;
}

}  // namespace

void ResetProcess() {
    Process() = ProcessState{};
    Process().commandLine = u"NULLMARK";
}

void SetCommandLine(const std::u16string& commandLine) { Process().commandLine = commandLine; }
void SetPlatformId(DWORD platformId) { Process().platformId = platformId; }
void SetStartupInfo(const STARTUPINFOA& info) { Process().startupInfo = info; }
const std::vector<DWORD>& Sleeps() { return Process().sleeps; }
UINT ErrorMode() { return Process().errorMode; }
void SetExitHook(std::function<void(UINT exitCode)> hook) { Process().exitHook = std::move(hook); }
void RequestStop() { Process().stopRequested = true; }

}  // namespace fake

using namespace fake;

BOOL GetVersionExA(OSVERSIONINFOA* versionInfo) {
    if (ShouldFail("GetVersionExA")) return FALSE;
    // The caller must fill in the size first, as on Windows; another size is refused.
    if (versionInfo == nullptr || versionInfo->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA))
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    versionInfo->dwMajorVersion = 6;
    versionInfo->dwMinorVersion = 2;
    versionInfo->dwBuildNumber = 9200;
    versionInfo->dwPlatformId = Process().platformId;
    versionInfo->szCSDVersion[0] = 0;
    Succeed("GetVersionExA");
    return TRUE;
}

void GetStartupInfoA(STARTUPINFOA* startupInfo) {
    // Called for the count, log and hook; its result is ignored because this function cannot
    // report failure.
    ShouldFail("GetStartupInfoA");
    *startupInfo = Process().startupInfo;
    startupInfo->cb = sizeof(STARTUPINFOA);
}

void ExitProcess(UINT exitCode) {
    ShouldFail("ExitProcess");
    // The hook can keep the process alive only by not returning, for instance by throwing; once it
    // returns, the process ends.
    if (Process().exitHook) Process().exitHook(exitCode);
    // Skips static destructors and atexit handlers.
    std::_Exit(static_cast<int>(exitCode));
}

int MessageBoxA(HWND, LPCSTR, LPCSTR, UINT) {
    if (ShouldFail("MessageBoxA")) return 0;
    Succeed("MessageBoxA");
    return 1;  // IDOK
}

HRESULT CoInitialize(LPVOID) {
    ShouldFail("CoInitialize");
    // Returns S_OK even when a failure was injected.
    return S_OK;
}

void CoUninitialize() { ShouldFail("CoUninitialize"); }

void Sleep(DWORD milliseconds) {
    ShouldFail("Sleep");
    Process().sleeps.push_back(milliseconds);
}

UINT SetErrorMode(UINT mode) {
    // Not counted as a call of its own: the guard makes two around every call.
    UINT previous = Process().errorMode;
    Process().errorMode = mode;
    return previous;
}

LPWSTR GetCommandLineW() {
    ShouldFail("GetCommandLineW");
    // Points into the stored string, so it must not be used after SetCommandLine or a reset.
    return &Process().commandLine[0];
}

BOOL StopRequested() {
    ShouldFail("StopRequested");
    return Process().stopRequested ? TRUE : FALSE;
}

// Counted only: the fake has no signal to end by.
void EndByStopSignal() { ShouldFail("EndByStopSignal"); }

// The fake's process is ready as Reset leaves it.
void PrepareProcess(int, char**) {}
