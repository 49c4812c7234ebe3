// The command line, read once at start-up, and the argument text after the
// program's own name.
#include "text/text.h"

namespace {

constexpr char16_t QUOTE = u'"';
constexpr char16_t BLANK_UNIT = u' ';

Utf16Text commandLine;

size_t SkipBlanks(const Utf16Text& text, size_t at) {
    while (at < text.size() && text[at] == BLANK_UNIT) ++at;
    return at;
}

// Where the tail starts: after the name and the blanks that end it. A quoted
// name ends at its closing quote; an unquoted one at the first unit of code
// 32 or less, and a control character other than the blank belongs to the
// tail.
size_t TailStart(const Utf16Text& line) {
    if (line.empty()) return 0;
    if (line[0] == QUOTE) {
        size_t closing = line.find(QUOTE, 1);
        if (closing == Utf16Text::npos) return line.size();
        return SkipBlanks(line, closing + 1);
    }
    if (line[0] == BLANK_UNIT) return SkipBlanks(line, 0);
    size_t end = 1;
    while (end < line.size() && line[end] > BLANK_UNIT) ++end;
    if (end < line.size() && line[end] == BLANK_UNIT) return SkipBlanks(line, end);
    return end;
}

}  // namespace

void ReadCommandLine() {
    auto line = GuardedSystemCall([] { return GetCommandLineW(); });
    commandLine = line.value == nullptr ? Utf16Text() : Utf16Text(Utf16Ptr(line.value));
}

Utf16Text CommandTail() { return commandLine.substr(TailStart(commandLine)); }
