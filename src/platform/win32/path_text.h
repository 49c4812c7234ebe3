// How a Windows path reads, for the program and for both backends alike:
// "/" stands for "\" between its parts, and "*" and "?" make it a search
// pattern, which names no one file.
#pragma once

#include <string>

inline bool IsSeparator(char16_t unit) { return unit == u'\\' || unit == u'/'; }

inline bool HasWildcard(const std::u16string& text) { return text.find_first_of(u"*?") != std::u16string::npos; }
