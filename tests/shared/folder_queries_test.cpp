// The folder test against the system layer.
#include <gtest/gtest.h>

#include "files/files.h"
#include "scratch_folder.h"

namespace {

class QueryTest : public ScratchFolder {
protected:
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
    MakeFolder(u"sub");
    MakeFile(u"file.txt", 5);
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
