// An argument of the system's own folder-path form, entered as the current
// folder.
#include "platform/win32/guard.h"
#include "platform/folder.h"
#include "platform/win32/fault.h"

FolderPathArgument EnterFolderPathArgument(const std::u16string& argument) {
    if (IsSystemFolderPath(WidePtr(argument.c_str())) != TRUE) return FolderPathArgument{Fault::None, false};
    auto entered = GuardedSystemCall([&] { return EnterSystemFolder(WidePtr(argument.c_str())); }, FALSE);
    return FolderPathArgument{entered.failed ? FaultOfSystemCode(entered.systemCode) : Fault::None, true};
}
