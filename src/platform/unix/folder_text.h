// The folder's text as the program prints it (folder_text.cpp).
#pragma once

#include <string>

namespace native {

// The argument made absolute (against `currentFolder` where it does not
// start with "/"), with its "." and empty components dropped and one "/" at
// the end; ".." components are kept as they are.
std::string AbsoluteFolderText(const std::string& currentFolder, const std::string& argument);
// True where a component of the argument is "..".
bool HasParentStep(const std::string& argument);
// The process's current folder (getcwd); false, with errno set, where the
// system cannot give it (a folder removed).
bool CurrentFolderPath(std::string& path);
// The path the system knows the open folder by; false, with errno set, where
// it gives none.
bool RealFolderPath(int fd, std::string& path);

}  // namespace native
