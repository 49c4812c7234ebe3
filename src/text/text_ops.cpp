// The pure operations on texts: comparing, measuring, trimming, cutting and
// building byte texts from codes.
#include "text/text.h"

namespace {

// The 0-based index a 1-based position stands for, where a negative position
// counts from the end (-1 is the last character); -1 when it lies outside.
template <typename Text>
int64_t IndexOf(const Text& text, int64_t position) {
    int64_t length = static_cast<int64_t>(text.size());
    int64_t index = position > 0 ? position - 1 : length + position;
    if (position == 0 || index < 0 || index >= length) return -1;
    return index;
}

template <typename Text, typename Unit>
int CompareTexts(const Text& first, const Text& second) {
    size_t shorter = first.size() < second.size() ? first.size() : second.size();
    for (size_t i = 0; i < shorter; ++i) {
        Unit a = static_cast<Unit>(first[i]);
        Unit b = static_cast<Unit>(second[i]);
        if (a != b) return a < b ? -1 : 1;
    }
    if (first.size() == second.size()) return 0;
    return first.size() < second.size() ? -1 : 1;
}

template <typename Text>
Text MidOf(const Text& text, int64_t start, int64_t count) {
    int64_t index = IndexOf(text, start);
    if (index < 0 || count <= 0) return Text();
    return text.substr(static_cast<size_t>(index), static_cast<size_t>(count));
}

template <typename Text>
Text TrimTrailingOf(const Text& text, const Text& pattern) {
    if (pattern.empty()) return text;
    size_t end = text.size();
    while (end >= pattern.size() && text.compare(end - pattern.size(), pattern.size(), pattern) == 0)
        end -= pattern.size();
    return text.substr(0, end);
}

char ByteOfCode(int code) { return static_cast<char>(static_cast<unsigned char>(code & 0xFF)); }

// Letters of code page 437 with a capital of their own in that code page.
struct ByteCapital {
    unsigned char small;
    unsigned char capital;
};
constexpr ByteCapital CODE_PAGE_437_CAPITALS[] = {
    {132, 142}, {148, 153}, {129, 154}, {130, 144}, {164, 165}, {134, 143}, {135, 128},
};

struct ByteTable {
    unsigned char byte[256];
};

constexpr ByteTable BuildUpperBytes() {
    ByteTable table{};
    for (int code = 0; code < 256; ++code) table.byte[code] = static_cast<unsigned char>(code);
    for (int code = 'a'; code <= 'z'; ++code) table.byte[code] = static_cast<unsigned char>(code - 'a' + 'A');
    for (const ByteCapital& letter : CODE_PAGE_437_CAPITALS) table.byte[letter.small] = letter.capital;
    return table;
}
constexpr ByteTable UPPER_BYTES = BuildUpperBytes();
static_assert(UPPER_BYTES.byte[113] == 'Q' && UPPER_BYTES.byte[135] == 128 && UPPER_BYTES.byte[128] == 128,
              "letters to capitals, everything else unchanged");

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
    if (first == ByteText::npos) return ByteText();
    size_t last = text.find_last_not_of(BLANK);
    return text.substr(first, last - first + 1);
}

ByteText Mid(const ByteText& text, int64_t start, int64_t count) { return MidOf(text, start, count); }
Utf16Text Mid(const Utf16Text& text, int64_t start, int64_t count) { return MidOf(text, start, count); }

ByteText TrimTrailing(const ByteText& text, const ByteText& pattern) { return TrimTrailingOf(text, pattern); }
Utf16Text TrimTrailing(const Utf16Text& text, const Utf16Text& pattern) { return TrimTrailingOf(text, pattern); }

ByteText CharRange(int first, int last) {
    ByteText range;
    int step = first <= last ? 1 : -1;
    for (int64_t code = first;; code += step) {
        range += ByteOfCode(static_cast<int>(code));
        if (code == last) break;
    }
    return range;
}

ByteText CharText(int code) { return ByteText(1, ByteOfCode(code)); }

int64_t FindAnyOf(int64_t start, const ByteText& text, const ByteText& set) {
    int64_t length = static_cast<int64_t>(text.size());
    if (start < 1 || start > length) return 0;
    if (set.empty()) return start;
    size_t found = text.find_first_of(set, static_cast<size_t>(start - 1));
    return found == ByteText::npos ? 0 : static_cast<int64_t>(found) + 1;
}

ByteText ToUpperBytes(const ByteText& text) {
    ByteText upper = text;
    for (char& byte : upper) byte = static_cast<char>(UPPER_BYTES.byte[static_cast<unsigned char>(byte)]);
    return upper;
}

int CharCode(const ByteText& text, int64_t position) {
    int64_t index = IndexOf(text, position);
    if (index < 0) return -1;
    return static_cast<unsigned char>(text[static_cast<size_t>(index)]);
}

std::vector<char> CopyToZBuffer(const ByteText& text, size_t size) {
    std::vector<char> buffer(size, '\0');
    if (size == 0) return buffer;
    for (size_t i = 0; i < text.size() && i < size - 1 && text[i] != '\0'; ++i) buffer[i] = text[i];
    return buffer;
}
