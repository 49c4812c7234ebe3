// The restore's delete by identity against every backend: a work file the
// process made is deleted, anything else at its name is left as it is, and
// a file that stays is said to stay.
#include <gtest/gtest.h>

#include "files/files.h"
#include "platform/folder.h"
#include "scratch_folder.h"

namespace {

const std::u16string NAME = u"00000001.NM!";

class OwnFiles : public ScratchFolder {
protected:
    // A work file of this process, written and closed.
    void MakeOwnFile(uint32_t bytes = 1000) {
        FileNumber number = NextFileNumber();
        ASSERT_EQ(OpenForOutput(FilePath(NAME), number), OPEN_DONE);
        ASSERT_EQ(WriteText(number, ByteText(bytes, '\0')), bytes);
        CloseFile(number);
    }
    // What another program does: the run's file deleted by name.
    void DeleteByName() { RemoveFile(NAME); }
};

TEST_F(OwnFiles, TheRunsOwnFileIsDeleted) {
    MakeOwnFile();
    EXPECT_EQ(DeleteOwnFile(FilePath(NAME)), OWN_FILE_DELETED);
    EXPECT_FALSE(Exists(NAME));
}

TEST_F(OwnFiles, ANameAlreadyGoneIsSaidToBeGone) {
    MakeOwnFile();
    DeleteByName();
    EXPECT_EQ(DeleteOwnFile(FilePath(NAME)), OWN_FILE_GONE);
}

// Another's file where the run's was: never deleted, whatever its name.
// Under Wine a Windows file ID is the Linux inode number, which ext4 gives
// to the next new file at once, so the Windows build there cannot tell this
// file from the one deleted; Windows' own IDs (NTFS's carry a sequence
// number) and this layer's (the inode number with the birth time) do not
// repeat.
#if !defined(_WIN32)
TEST_F(OwnFiles, AnothersFileAtTheNameIsLeftAsItIs) {
    MakeOwnFile();
    DeleteByName();
    MakeFile(NAME, 5);
    EXPECT_EQ(DeleteOwnFile(FilePath(NAME)), OWN_FILE_NOT_OURS);
    EXPECT_EQ(SizeOf(NAME), 5);
}
#endif

TEST_F(OwnFiles, AFileThisProcessNeverMadeIsNotOurs) {
    MakeFile(u"00000002.NM!", 7);
    EXPECT_EQ(DeleteOwnFile(FilePath(u"00000002.NM!")), OWN_FILE_NOT_OURS);
    EXPECT_EQ(SizeOf(u"00000002.NM!"), 7);
}

TEST_F(OwnFiles, AReadOnlyWorkFileIsSaidToStay) {
    MakeOwnFile();
    MakeReadOnly(NAME);
    EXPECT_EQ(DeleteOwnFile(FilePath(NAME)), OWN_FILE_LEFT);
    EXPECT_TRUE(Exists(NAME));
}

// In a held folder the POSIX layer checks each file in a folder of its own,
// made with the first new file; once the folder is let go, nothing of it is
// left.
TEST_F(OwnFiles, AHeldFolderKeepsNothingOfTheDeletes) {
    HeldFolder held = HoldTargetFolder(ToAnsi(Folder()));
    ASSERT_EQ(held.fault, Fault::None);
    MakeOwnFile();
    EXPECT_EQ(DeleteOwnFile(FilePath(NAME)), OWN_FILE_DELETED);
    ReleaseTargetFolder(held.folder);
    EXPECT_EQ(EntryNames(), std::set<std::u16string>());
}

// Windows keeps the name of a file deleted while a handle is open on it
// until that handle closes, so no other file can be put there meanwhile.
#if !defined(_WIN32)
TEST_F(OwnFiles, ADeleteThroughAHandleNeverTakesTheFileNowAtItsName) {
    MakeOwnFile();
    HANDLE handle = CreateFileW(WidePtr(Path(NAME).c_str()), DELETE | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    DeleteByName();
    MakeFile(NAME, 5);
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    EXPECT_FALSE(SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition));
    CloseHandle(handle);
    EXPECT_EQ(SizeOf(NAME), 5);
    EXPECT_EQ(EntryNames(), std::set<std::u16string>{NAME});  // and nothing else
}
#endif

}  // namespace
