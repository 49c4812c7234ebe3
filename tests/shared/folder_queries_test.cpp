// The folder test and the first-match search against the system layer.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "files/files.h"
#include "scratch_folder.h"

namespace {

enum class Kind { Plain, Hidden, ReadOnly, Folder };

struct Made {
    std::u16string name;
    Kind kind;
};

class QueryTest : public ScratchFolder {
protected:
    // Makes the entries and gives the names they got (hidden ones may differ).
    std::vector<std::u16string> Make(const std::vector<Made>& entries) {
        std::vector<std::u16string> names;
        for (const Made& entry : entries) {
            switch (entry.kind) {
            case Kind::Plain: MakeFile(entry.name, 5); break;
            case Kind::Hidden: names.push_back(MakeHiddenFile(entry.name, 5)); continue;
            case Kind::ReadOnly: MakeFile(entry.name, 5); MakeReadOnly(entry.name); break;
            case Kind::Folder: MakeFolder(entry.name); break;
            }
            names.push_back(entry.name);
        }
        return names;
    }

    // A name in the scratch folder, or a path of its own for texts that
    // begin with a drive.
    std::u16string Resolve(const std::u16string& text) const {
        if (text.size() >= 2 && text[1] == u':') return text;
        if (text == u"<folder>") return FolderWithoutBackslash();
        return Path(text);
    }
};

// --- FolderExists -----------------------------------------------------------------

struct FolderCase {
    const char* label;
    std::u16string path;  // see Resolve
    int32_t expected;
};

class FolderExistsCase : public QueryTest, public testing::WithParamInterface<FolderCase> {};

TEST_P(FolderExistsCase, Answers) {
    Make({{u"sub", Kind::Folder}, {u"file.txt", Kind::Plain}});
    std::u16string path = GetParam().path.empty() ? std::u16string() : Resolve(GetParam().path);
    EXPECT_EQ(FolderExists(path), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, FolderExistsCase,
    testing::Values(FolderCase{"Folder", u"sub", -1}, FolderCase{"FolderWithBackslash", u"sub\\", -1},
                    FolderCase{"TheScratchFolder", u"<folder>", -1}, FolderCase{"File", u"file.txt", 0},
                    FolderCase{"Missing", u"missing", 0}, FolderCase{"Wildcard", u"su?", 0},
                    FolderCase{"DriveAlone", u"C:", -1}, FolderCase{"Empty", u"", 0}),
    [](const testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.label); });

// --- FindFirstName --------------------------------------------------------------------

struct FindCase {
    const char* label;
    std::vector<Made> entries;
    std::u16string pattern;  // see Resolve
    std::u16string expected;
};

class FindFirstNameCase : public QueryTest, public testing::WithParamInterface<FindCase> {};

TEST_P(FindFirstNameCase, GivesTheNameAlone) {
    Make(GetParam().entries);
    EXPECT_EQ(FindFirstName(Resolve(GetParam().pattern)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, FindFirstNameCase,
    testing::Values(
        FindCase{"EmptyFolder", {}, u"*.NM!", u""},
        FindCase{"OnlyHidden", {{u"00000001.NM!", Kind::Hidden}}, u"*.NM!", u""},
        FindCase{"OnlyAFolder", {{u"00000001.NM!", Kind::Folder}}, u"*.NM!", u""},
        FindCase{"OnePlainAmongOthers",
                 {{u"notes.txt", Kind::Plain}, {u"00000002.NM!", Kind::Hidden}, {u"00000001.NM!", Kind::Plain}},
                 u"*.NM!", u"00000001.NM!"},
        FindCase{"AnyLetterCase", {{u"00000001.nm!", Kind::Plain}}, u"*.NM!", u"00000001.nm!"},
        FindCase{"NotPastTheLastDot", {{u"00000001.NM!.old", Kind::Plain}}, u"*.NM!", u""},
        FindCase{"QuestionMark", {{u"00000007.NM!", Kind::Plain}}, u"0000000?.NM!", u"00000007.NM!"},
        FindCase{"FolderEndingInBackslashFindsNamesWithoutDot",
                 {{u"sub", Kind::Folder}, {u"README", Kind::Plain}}, u"", u"README"},
        FindCase{"MissingFolder", {}, u"missing\\*.NM!", u""}),
    [](const testing::TestParamInfo<FindCase>& info) { return std::string(info.param.label); });

TEST_F(QueryTest, AnEmptyPatternContinuesTheOpenSearch) {
    Make({{u"00000001.NM!", Kind::Plain}, {u"00000002.NM!", Kind::Plain}, {u"00000003.NM!", Kind::Hidden}});
    std::set<std::u16string> found;
    found.insert(FindFirstName(Path(u"*.NM!")));
    found.insert(FindFirstName(u""));
    EXPECT_EQ(found, (std::set<std::u16string>{u"00000001.NM!", u"00000002.NM!"}));
    EXPECT_EQ(FindFirstName(u""), u"");
    EXPECT_EQ(FindFirstName(u""), u"");  // and nothing is left open
}

}  // namespace
