// What runs before and after the wipe, and every orderly way the process
// ends.
#include "start/process.h"

#include <new>

#include "base/code_page.h"
#include "base/fatal_exit.h"
#include "console/console.h"
#include "driver/exit_codes.h"
#include "driver/wipe.h"
#include "offline/offline_wipe.h"
#include "text/text.h"

namespace {

constexpr char PLATFORM_REFUSAL_TEXT[] = "Win98 No Support";

bool RunsOnNtFamily() {
    OSVERSIONINFOA versionInfo = {};
    versionInfo.dwOSVersionInfoSize = VERSION_INFO_SIZE;
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    BOOL answered = GetVersionExA(&versionInfo);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    return answered && versionInfo.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

// Text operations allocate; when even a small text cannot be had, the
// process ends as a start-up storage failure does.
int32_t RunWipeMain() {
    try {
        // A block device or an image file is wiped offline, where the
        // system offers that (the Linux build); anything else online.
        return ArgumentNamesOfflineVolume() ? OfflineWipeMain() : WipeMain();
    } catch (const std::bad_alloc&) {
        FatalExit();
    }
}

}  // namespace

void ProcessEntry() {
    if (!RunsOnNtFamily()) {
        MessageBoxA(nullptr, PLATFORM_REFUSAL_TEXT, nullptr, PLATFORM_REFUSAL_BOX);
        ExitProcess(EXIT_FATAL);
    }
    SetUpConsole();
    UseAnsiCodePageForOutput();

    STARTUPINFOA startupInfo = {};
    startupInfo.cb = sizeof startupInfo;
    GetStartupInfoA(&startupInfo);
    if (startupInfo.dwFlags & STARTF_USESTDHANDLES) {
        consoleHandles.stdError = startupInfo.hStdError;
        consoleHandles.stdInput = startupInfo.hStdInput;
        consoleHandles.stdOutput = startupInfo.hStdOutput;
    }

    ReadCommandLine();
    CoInitialize(nullptr);

    int32_t exitCode = RunWipeMain();

    if (consoleHandles.consoleInput != INVALID_HANDLE_VALUE) CloseHandle(consoleHandles.consoleInput);
    CoUninitialize();
    PutBackConsoleCodePage();
    // A run that stopped as a signal asked, or that ended well after the ask,
    // ends by that signal, where the system has them; a failure code tells
    // the parent more (work files left behind, zeros the device refused)
    // and is kept.
    if (exitCode == EXIT_DONE || exitCode == EXIT_STOPPED) EndByStopSignal();
    ExitProcess(static_cast<UINT>(exitCode));
}
