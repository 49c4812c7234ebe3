// Matching a file name against a Windows search pattern, as FindFirstFileW
// does. Shared by the POSIX layer and the fake volume, as the case folding
// (unicode_upper.h) and the reading of a path (path_text.h) are, so that
// both backends answer a pattern the same way.
//
// The pattern is read in the system's own terms:
// - "*" matches any run of characters, dots included;
// - "*" right before a "." matches any run that does not pass the name's
//   last dot, so "*.NM!" finds "a.b.NM!" but not "a.NM!.old";
// - "?" matches one character other than a dot, or nothing where the name
//   has a dot or has ended, so "file??" finds "file" and "file1";
// - a "." before "*" or "?", or at the end, matches a dot or the end of the
//   name, so "*.*" finds names without a dot too;
// - everything else matches itself regardless of letter case.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "unicode_upper.h"

namespace wildcard {

enum class Piece { Literal, Star, StarToLastDot, OneOrEnd, DotOrEnd };

struct PatternPiece {
    Piece piece;
    char16_t unit;  // Literal: the character, upper-cased
};

// Names compare as the system upper-cases them, unit by unit.
inline char16_t FoldCase(char16_t unit) { return UnicodeSimpleUpper(unit); }

inline std::vector<PatternPiece> CompilePattern(const std::u16string& pattern) {
    std::vector<PatternPiece> pieces;
    if (pattern == u"*.*") return {{Piece::Star, 0}};
    for (size_t i = 0; i < pattern.size(); ++i) {
        char16_t unit = pattern[i];
        bool last = i + 1 == pattern.size();
        char16_t next = last ? u'\0' : pattern[i + 1];
        if (unit == u'*') pieces.push_back({next == u'.' ? Piece::StarToLastDot : Piece::Star, 0});
        else if (unit == u'?') pieces.push_back({Piece::OneOrEnd, 0});
        else if (unit == u'.' && (last || next == u'*' || next == u'?')) pieces.push_back({Piece::DotOrEnd, 0});
        else pieces.push_back({Piece::Literal, FoldCase(unit)});
    }
    return pieces;
}

// Adds to `at` the positions reachable without using a character, at the
// name's position n.
inline void AddMovesWithoutCharacter(const std::vector<PatternPiece>& pieces, const std::u16string& name, size_t n,
                                     std::vector<char>& at) {
    const size_t count = pieces.size();
    bool atDotOrEnd = n == name.size() || name[n] == u'.';
    for (size_t e = 0; e < count; ++e) {
        if (!at[e]) continue;
        Piece piece = pieces[e].piece;
        if (piece == Piece::Star || piece == Piece::StarToLastDot) at[e + 1] = 1;
        else if (piece == Piece::DotOrEnd && n == name.size()) at[e + 1] = 1;
        else if (piece == Piece::OneOrEnd && atDotOrEnd) {
            size_t after = e;
            while (after < count && pieces[after].piece == Piece::OneOrEnd) ++after;
            at[after] = 1;
        }
    }
}

// Sets in `there` the positions that the name's character at n leads to from
// those in `here`.
inline void MoveByCharacter(const std::vector<PatternPiece>& pieces, const std::u16string& name, size_t n,
                            size_t lastDot, const std::vector<char>& here, std::vector<char>& there) {
    std::fill(there.begin(), there.end(), 0);
    char16_t unit = name[n];
    for (size_t e = 0; e < pieces.size(); ++e) {
        if (!here[e]) continue;
        const PatternPiece& p = pieces[e];
        switch (p.piece) {
        case Piece::Literal:
            if (FoldCase(unit) == p.unit) there[e + 1] = 1;
            break;
        case Piece::Star: there[e] = 1; break;
        case Piece::StarToLastDot:
            if (n != lastDot) there[e] = 1;
            break;
        case Piece::OneOrEnd:
            if (unit != u'.') there[e + 1] = 1;
            break;
        case Piece::DotOrEnd:
            if (unit == u'.') there[e + 1] = 1;
            break;
        }
    }
}

// Runs the pattern as a set of positions over the name, so no pattern can make
// the match take more than pattern length times name length steps.
inline bool Matches(const std::vector<PatternPiece>& pieces, const std::u16string& name) {
    const size_t count = pieces.size();
    const size_t lastDot = name.rfind(u'.');
    std::vector<char> here(count + 1, 0), there(count + 1, 0);
    here[0] = 1;
    AddMovesWithoutCharacter(pieces, name, 0, here);
    for (size_t n = 0; n < name.size(); ++n) {
        MoveByCharacter(pieces, name, n, lastDot, here, there);
        AddMovesWithoutCharacter(pieces, name, n + 1, there);
        bool any = false;
        for (char reached : there) any = any || reached;
        if (!any) return false;
        here.swap(there);
    }
    return here[count] != 0;
}

}  // namespace wildcard
