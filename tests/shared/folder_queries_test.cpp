// The folder test against the system layer.
#include <gtest/gtest.h>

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

}  // namespace
