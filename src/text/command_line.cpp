// The command line, kept from start-up, and the argument text after the
// program's own name.
#include "text/text.h"

namespace {

constexpr char16_t QUOTE = u'"';
constexpr char16_t BLANK_UNIT = u' ';
constexpr char16_t TAB_UNIT = u'\t';
constexpr char16_t BACKSLASH_UNIT = u'\\';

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

// The first argument of a tail, by the rules of the Windows C runtime: quotes group and are removed, 2n backslashes before a
// quote are n backslashes and the quote groups, 2n + 1 are n and a literal
// quote, "" inside quotes is a literal quote, other backslashes are
// themselves. The argument ends at a blank or tab outside quotes, and from
// there the tail goes on unchanged; `end` is where it ended.
Utf16Text Unquoted(const Utf16Text& tail, size_t& end) {
    Utf16Text argument;
    bool quoted = false;
    size_t at = 0;
    while (at < tail.size()) {
        char16_t unit = tail[at];
        if (!quoted && (unit == BLANK_UNIT || unit == TAB_UNIT)) break;
        if (unit == BACKSLASH_UNIT) {
            size_t run = 0;
            while (at < tail.size() && tail[at] == BACKSLASH_UNIT) ++run, ++at;
            if (at < tail.size() && tail[at] == QUOTE) {
                argument.append(run / 2, BACKSLASH_UNIT);
                if (run % 2 == 1) {
                    argument += QUOTE;
                    ++at;
                }
            } else {
                argument.append(run, BACKSLASH_UNIT);
            }
            continue;
        }
        if (unit == QUOTE) {
            if (quoted && at + 1 < tail.size() && tail[at + 1] == QUOTE) {
                argument += QUOTE;
                at += 2;
                continue;
            }
            quoted = !quoted;
            ++at;
            continue;
        }
        argument += unit;
        ++at;
    }
    end = at;
    return argument;
}

}  // namespace

void UseCommandLine(const Utf16Text& line) { commandLine = line; }

Utf16Text CommandTail() { return commandLine.substr(TailStart(commandLine)); }

// A script passes its argument quoted ("%1"), and the quotes belong to the
// command line: `nullmark "C:\"` names drive C as `nullmark C:\` does. An
// argument that does not begin with a quote is the tail as it is.
Utf16Text CommandArgument() {
    Utf16Text tail = CommandTail();
    if (tail.empty() || tail[0] != QUOTE) return tail;
    size_t end = 0;
    Utf16Text argument = Unquoted(tail, end);
    return argument + tail.substr(end);
}

Utf16Text FirstArgument() {
    size_t end = 0;
    return Unquoted(CommandTail(), end);
}
