// The separators of a Windows path, as both backends read a path: Windows
// takes "/" for "\" between the parts of a path.
#pragma once

inline bool IsSeparator(char16_t unit) { return unit == u'\\' || unit == u'/'; }
