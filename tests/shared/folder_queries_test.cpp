// The folder test of the target's hold against the system layer: only a
// folder is held, and the path may end with its backslash or not.
#include <gtest/gtest.h>

#include "platform/folder.h"
#include "scratch_folder.h"

namespace {

struct FolderCase {
    const char* label;
    std::u16string path;  // a name in the scratch folder, or a path of its own that begins with a drive
    Fault expected;
};

class HoldTargetFolderCase : public ScratchFolder, public testing::WithParamInterface<FolderCase> {
protected:
    void TearDown() override {
        ReleaseTargetFolder(held.folder);
        ScratchFolder::TearDown();
    }
    std::u16string Resolve(const std::u16string& text) const {
        if (text.size() >= 2 && text[1] == u':') return text;
        if (text == u"<folder>") return Folder();
        return text.empty() ? text : Path(text);
    }
    HeldFolder held = {Fault::NotFound, {0}};
};

TEST_P(HoldTargetFolderCase, Answers) {
    MakeFolder(u"sub");
    MakeFile(u"file.txt", 5);
    held = HoldTargetFolder(ToAnsi(Resolve(GetParam().path)));
    EXPECT_EQ(held.fault, GetParam().expected);
    EXPECT_EQ(held.folder.id != 0, GetParam().expected == Fault::None);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, HoldTargetFolderCase,
    testing::Values(FolderCase{"Folder", u"sub\\", Fault::None}, FolderCase{"WithoutBackslash", u"sub", Fault::None},
                    FolderCase{"TheScratchFolder", u"<folder>", Fault::None},
                    FolderCase{"File", u"file.txt\\", Fault::NotFound},
                    FolderCase{"Missing", u"missing\\", Fault::NotFound},
                    FolderCase{"MissingOnTheWay", u"missing\\sub\\", Fault::NotFound},
                    FolderCase{"Wildcard", u"su?\\", Fault::NotFound},
                    FolderCase{"DriveAlone", u"C:\\", Fault::None}, FolderCase{"Empty", u"", Fault::NotFound}),
    [](const testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.label); });

}  // namespace
