// Folder paths of the system's own form: "/media/stick", "./photos",
// "../backup". The path is the system's, byte for byte; it goes to chdir as
// it was given, with none of the drive mapping of Windows paths.
#include <unistd.h>

#include <cerrno>
#include <string>

#include "posix_internal.h"

namespace posix {
namespace {

bool BeginsWith(const std::u16string& text, const char16_t* prefix) {
    return text.compare(0, std::char_traits<char16_t>::length(prefix), prefix) == 0;
}

}  // namespace
}  // namespace posix

using namespace posix;

BOOL IsSystemFolderPath(LPCWSTR argument) {
    if (argument == nullptr) return FALSE;
    std::u16string text(argument);
    return BeginsWith(text, u"/") || BeginsWith(text, u"./") || BeginsWith(text, u"../") ? TRUE : FALSE;
}

BOOL EnterSystemFolder(LPCWSTR path) {
    if (!IsSystemFolderPath(path)) return FailWith(ERROR_PATH_NOT_FOUND, FALSE);
    std::u16string text(path);
    std::string bytes = Utf16ToBytes(text.data(), text.size());
    if (bytes.find('\0') != std::string::npos) return FailWith(ERROR_INVALID_NAME, FALSE);
    if (RetryInterrupted([&] { return chdir(bytes.c_str()); }) == 0) return TRUE;
    // A file where a folder should be is a path that leads nowhere, as on Windows.
    return errno == ENOTDIR ? FailWith(ERROR_PATH_NOT_FOUND, FALSE) : FailFromErrno(errno, FALSE);
}
