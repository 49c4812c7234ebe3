// Volumes that store zeros in less space than they take: work files made
// uncompressed where the volume allows it, and a fill that ends where the
// free space still does not fall.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/space_check.h"
#include "driver/wipe.h"
#include "fake.h"
#include "program_output.h"
#include "whole_run.h"
#include "text/text.h"

namespace {

using expected::BANNER;
using expected::PRESS_ESCAPE;

const std::string COMPRESSES =
    "Error: The free space does not fall as work files are written; the volume compresses or deduplicates them.\r\n";

class CompressingVolume : public WholeRun {};

struct CompressionCase {
    const char* name;
    fake::Compression mode;
    bool controlRefused;  // the file system says no to FSCTL_SET_COMPRESSION
    int32_t exitCode;
    std::string output;  // after the first free-space line
};

// 10,000 bytes free in one-byte clusters; a compressed file takes 1 % of its
// clusters, rounded up.
const std::string FILLED =
    "Writing C:\\00000001.NM! .......... Free space 0 bytes\r\n"
    "Restoring free space .\r\n"
    " Free space 10,000 bytes\r\n";
const std::string STOPPED =
    "Writing C:\\00000001.NM! .......... Free space 9,900 bytes\r\n"
    "Writing C:\\00000002.NM! .......... Free space 9,801 bytes\r\n" +
    COMPRESSES +
    "Restoring free space ..\r\n"
    " Free space 10,000 bytes\r\n";

class ByCompression : public CompressingVolume, public testing::WithParamInterface<CompressionCase> {};

TEST_P(ByCompression, WholeRun) {
    const CompressionCase& row = GetParam();
    fake::SetVolume(1, 1, 10000, 100000);
    fake::SetCompression(row.mode, 1);
    if (row.controlRefused) fake::FailFrom("DeviceIoControl", 1, ERROR_INVALID_FUNCTION);
    std::vector<bool> compressedAtWrite;
    fake::SetFileWriteHook([&](const fake::FileWrite& write) { compressedAtWrite.push_back(fake::IsCompressed(write.path)); });

    EXPECT_EQ(Run(u"C"), row.exitCode);
    EXPECT_EQ(fake::Output(), std::string(BANNER) + PRESS_ESCAPE + "Size of C:\\ 100,000 bytes\r\n" +
                                  " Free space 10,000 bytes\r\n" + row.output);
    EXPECT_TRUE(fake::FilesIn(u"C:\\").empty());
    EXPECT_EQ(fake::FreeClusters(), 10000u);
    // Asked once per work file, right after its open and so before its
    // first write (the fill asks for the file's blocks in between).
    const std::vector<std::string>& log = fake::CallLog();
    int opens = 0;
    for (size_t i = 2; i < log.size(); ++i) {
        if (log[i] != "GetFileType" || log[i - 1] != "GetFileInformationByHandle" || log[i - 2] != "CreateFileW")
            continue;
        opens += 1;
        std::vector<std::string> next;
        for (size_t j = i + 1; j < log.size() && next.empty(); ++j)
            if (log[j] != "AllocateSmallFile") next.push_back(log[j]);
        EXPECT_EQ(next, std::vector<std::string>{"DeviceIoControl"}) << "open " << opens;
    }
    EXPECT_GT(opens, 0);
    ASSERT_FALSE(compressedAtWrite.empty());
    bool stored = row.mode == fake::Compression::PerFile && !row.controlRefused;
    EXPECT_EQ(compressedAtWrite.front(), row.mode != fake::Compression::Off && !stored);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ByCompression,
    testing::Values(CompressionCase{"NoCompression", fake::Compression::Off, false, EXIT_DONE, FILLED},
                    CompressionCase{"TurnedOffPerFile", fake::Compression::PerFile, false, EXIT_DONE, FILLED},
                    CompressionCase{"PerFileButRefused", fake::Compression::PerFile, true, EXIT_ZEROS_TAKE_NO_SPACE, STOPPED},
                    CompressionCase{"Forced", fake::Compression::Forced, false, EXIT_ZEROS_TAKE_NO_SPACE, STOPPED}),
    [](const testing::TestParamInfo<CompressionCase>& info) { return std::string(info.param.name); });

// A figure that follows the writes one file late: after the first file it has
// not moved at all, after the second it shows the first. That is one short
// fall, not two.
TEST_F(CompressingVolume, AFigureThatLagsOneFileFillsTheVolume) {
    fake::SetVolume(1, 1000, 5000000, 10000000);
    fake::SetFreeFigureLagsOneFile(true);
    EXPECT_EQ(Run(u"C"), EXIT_DONE);
    EXPECT_EQ(fake::Output(), RunStart("10,000,000,000", "5,000,000,000") +
                                  "Writing C:\\00000001.NM! .......... Free space 5,000,000,000 bytes\r\n"
                                  "Writing C:\\00000002.NM! .......... Free space 2,852,516,000 bytes\r\n"
                                  "Writing C:\\00000003.NM! .......... Free space 705,032,000 bytes\r\n"
                                  "Writing C:\\00000004.NM! .......... Free space 0 bytes\r\n"
                                  "Restoring free space ....\r\n"
                                  " Free space 5,000,000,000 bytes\r\n");
    EXPECT_EQ(fake::FreeClusters(), 5000000u);
}

// Another program deletes a file of its own while a work file is written:
// the figure does not fall for that file. Once is chance; twice in a row is
// what the fill takes for a volume that stores zeros in no space.
TEST_F(CompressingVolume, SpaceFreedByAnotherProgram) {
    const struct {
        const char* name;
        int freedInFiles;
        int32_t exitCode;
        std::string output;
    } rows[] = {
        {"during one file", 1, EXIT_DONE,
         "Writing C:\\00000001.NM! .......... Free space 20,000 bytes\r\n"
         "Writing C:\\00000002.NM! .......... Free space 0 bytes\r\n"
         "Restoring free space ..\r\n"},
        {"during two files in a row", 2, EXIT_ZEROS_TAKE_NO_SPACE,
         "Writing C:\\00000001.NM! .......... Free space 20,000 bytes\r\n"
         "Writing C:\\00000002.NM! .......... Free space 20,000 bytes\r\n" +
             COMPRESSES + "Restoring free space ..\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fake::Reset();
        SetUpConsole();
        fake::SetVolume(1, 1, 60000, 100000);
        fake::AddFile(u"C:\\other-1.bin", 20000);
        fake::AddFile(u"C:\\other-2.bin", 20000);
        int writes = 0;
        fake::SetFileWriteHook([&](const fake::FileWrite&) {
            ++writes;
            if (writes == 20) fake::RemoveEntry(u"C:\\other-1.bin");
            if (writes == 60 && row.freedInFiles == 2) fake::RemoveEntry(u"C:\\other-2.bin");
        });
        EXPECT_EQ(Run(u"C"), row.exitCode);
        std::string freeAtEnd = row.freedInFiles == 2 ? "60,000" : "40,000";
        EXPECT_EQ(fake::Output(), std::string(BANNER) + PRESS_ESCAPE + "Size of C:\\ 100,000 bytes\r\n" +
                                      " Free space 20,000 bytes\r\n" + row.output + " Free space " + freeAtEnd +
                                      " bytes\r\n");
    }
}

// The rule on its own, one work file after another: the figure before and
// after it, what it took and what was meant for it.
TEST(SpaceCheck, ShortFallsInARow) {
    struct File {
        int64_t before, after, stored, meant;
    };
    const struct {
        const char* name;
        std::vector<File> files;
        bool fires;  // after the last file
    } rows[] = {
        {"two short falls", {{100000, 99000, 10000, 10000}, {99000, 98000, 10000, 10000}}, true},
        {"half of the bytes is enough", {{100000, 95000, 10000, 10000}, {95000, 90000, 10000, 10000}}, false},
        {"just under half", {{100000, 95001, 10000, 10000}, {95001, 90002, 10000, 10000}}, true},
        {"a full fall between breaks the row",
         {{100000, 99000, 10000, 10000}, {99000, 89000, 10000, 10000}, {89000, 89000, 10000, 10000}}, false},
        {"a file the volume did not take in full breaks the row",
         {{100000, 99000, 10000, 10000}, {99000, 99000, 5000, 10000}, {99000, 99000, 10000, 10000}}, false},
        {"a small file neither counts nor breaks the row",
         {{100000, 99000, 10000, 10000}, {99000, 99000, 4095, 4095}, {99000, 99000, 10000, 10000}}, true},
        {"small files alone never fire", {{9000, 9000, 4095, 4095}, {9000, 9000, 4095, 4095}}, false},
        {"a figure that rises is a short fall", {{10000, 20000, 10000, 10000}, {20000, 20000, 10000, 10000}}, true},
    };
    for (const auto& row : rows) {
        SpaceCheck check = {};
        bool fired = false;
        for (const File& file : row.files) fired = ZerosTakeNoSpace(check, file.before, file.after, file.stored, file.meant);
        EXPECT_EQ(fired, row.fires) << row.name;
    }
}

}  // namespace
