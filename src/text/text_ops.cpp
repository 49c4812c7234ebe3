// The pure operations on texts: comparing, measuring, trimming, cutting and
// building byte texts from codes.
#include "text/text.h"

namespace {

// The 0-based index a 1-based position stands for, where a negative position
// counts from the end (-1 is the last character); -1 when it lies outside.
int64_t IndexOf(const ByteText& text, int64_t position) {
    int64_t length = static_cast<int64_t>(text.size());
    // With five characters, position 2 gives index 1 and -1 gives 4, while -6 gives -1 and is
    // rejected below.
    int64_t index = position > 0 ? position - 1 : length + position;
    if (position == 0 || index < 0 || index >= length) return -1;
    return index;
}

// Units are compared as Unit, not as the text's own element type: a plain char may be signed, and
// byte 0x80 would then sort below "A".
template <typename Text, typename Unit>
int CompareTexts(const Text& first, const Text& second) {
    size_t shorter = first.size() < second.size() ? first.size() : second.size();
    for (size_t i = 0; i < shorter; ++i) {
        Unit a = static_cast<Unit>(first[i]);
        Unit b = static_cast<Unit>(second[i]);
        if (a != b) return a < b ? -1 : 1;
    }
    // The shared part is equal, so a text that is the beginning of the other sorts first.
    if (first.size() == second.size()) return 0;
    return first.size() < second.size() ? -1 : 1;
}

char ByteOfCode(int code) { return static_cast<char>(static_cast<unsigned char>(code & 0xFF)); }

}  // namespace

int TextCompare(const ByteText& first, const ByteText& second) {
    return CompareTexts<ByteText, unsigned char>(first, second);
}

int TextCompare(const Utf16Text& first, const Utf16Text& second) {
    return CompareTexts<Utf16Text, char16_t>(first, second);
}

int64_t Length(const ByteText& text) { return static_cast<int64_t>(text.size()); }

ByteText TrimBlanks(const ByteText& text) {
    size_t first = text.find_first_not_of(BLANK);
    // A text of blanks alone ends here, as substr would throw on a start of npos.
    if (first == ByteText::npos) return ByteText();
    size_t last = text.find_last_not_of(BLANK);
    return text.substr(first, last - first + 1);
}

ByteText Mid(const ByteText& text, int64_t start, int64_t count) {
    int64_t index = IndexOf(text, start);
    if (index < 0 || count <= 0) return ByteText();
    // substr stops at the end of the text: Mid("abcde", -2, 10) gives "de".
    return text.substr(static_cast<size_t>(index), static_cast<size_t>(count));
}

ByteText TrimTrailing(const ByteText& text, const ByteText& pattern) {
    // An empty pattern would match forever without moving the end.
    if (pattern.empty()) return text;
    size_t end = text.size();
    // Only whole patterns go: "a..." without ".." leaves "a.". The size test comes first so that
    // the subtraction cannot wrap.
    while (end >= pattern.size() && text.compare(end - pattern.size(), pattern.size(), pattern) == 0)
        end -= pattern.size();
    return text.substr(0, end);
}

ByteText CharRange(int first, int last) {
    ByteText range;
    int step = first <= last ? 1 : -1;
    // The end is tested after appending, so both ends are included: 67 to 65 gives "CBA".
    for (int64_t code = first;; code += step) {
        range += ByteOfCode(static_cast<int>(code));
        if (code == last) break;
    }
    return range;
}

int64_t FindAnyOf(int64_t start, const ByteText& text, const ByteText& set) {
    int64_t length = static_cast<int64_t>(text.size());
    if (start < 1 || start > length) return 0;
    // An empty set counts as found at once, where find_first_of would find nothing.
    if (set.empty()) return start;
    size_t found = text.find_first_of(set, static_cast<size_t>(start - 1));
    return found == ByteText::npos ? 0 : static_cast<int64_t>(found) + 1;
}
