// The work-file operations of the native backend against real folders and
// volumes: what the create does with whatever is at the name already, the
// writes, the ends and positions, the flush, the blocks of a small file, the
// compression, and the zero bytes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "open_work_file.h"
#include "platform/folder.h"
#include "platform/work_file.h"
#include "scratch.h"

// Faults and rows as the failures name them.
void PrintTo(Fault fault, std::ostream* out) { *out << FaultName(fault); }

namespace {

constexpr size_t MIB = size_t{1} << 20;
constexpr int64_t GIB = int64_t{1} << 30;
constexpr const char* NAME = "00000001.NM!";

std::string Slurp(const std::string& path) {
    std::string bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return "<none>";
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
    std::fclose(file);
    return bytes;
}

void Spit(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// Every entry below a folder with its type, size and mode: what a failed
// create must leave exactly as it was.
std::set<std::string>* listing = nullptr;
std::set<std::string> TreeOf(const std::string& folder) {
    std::set<std::string> entries;
    listing = &entries;
    nftw(folder.c_str(),
         [](const char* path, const struct stat* status, int, struct FTW*) {
             listing->insert(std::string(path) + " " + std::to_string(status->st_mode) + " " +
                             std::to_string(status->st_size));
             return 0;
         },
         16, FTW_PHYS);
    listing = nullptr;
    return entries;
}

// A byte that differs from its neighbours' and from the byte 1 MiB away,
// so that a piece written twice, skipped or from the wrong place shows.
std::string Pattern(size_t count) {
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 7 + i / MIB * 13 + 1) & 0xFF);
    return bytes;
}

// A scratch folder held as the target folder; paths are PathOf(name).
class HeldScratch : public ::testing::Test {
protected:
    // What holds the volume open lets go first, or it cannot be unmounted.
    void TearDown() override {
        for (WorkFileRef file : open_) CloseWorkFile(file);
        if (held_.id != 0) ReleaseTargetFolder(held_);
        volume_.reset();
        outer_.reset();
    }
    // Holds `folder` (no "/" at its end).
    void Hold(const std::string& folder) {
        heldPath_ = folder + "/";
        HeldFolder held = HoldTargetFolder(heldPath_);
        ASSERT_EQ(held.fault, Fault::None) << heldPath_;
        held_ = held.folder;
    }
    // A tmpfs of `options` mounted in the scratch folder, held.
    void HoldTmpfs(const std::string& options) {
        volume_.reset(new scratch::Volume(scratch_.path() + "/volume", options));
        ASSERT_TRUE(volume_->mounted());
        Hold(volume_->path());
    }
    // An image of `megabytes` made by `mkfs`, mounted in the scratch folder, held.
    void HoldImage(const std::string& type, const std::string& mkfs, int megabytes) {
        volume_.reset(new scratch::Volume(scratch_.path() + "/volume", type, mkfs, megabytes));
        ASSERT_TRUE(volume_->mounted());
        Hold(volume_->path());
    }
    std::string PathOf(const std::string& name) const { return heldPath_ + name; }
    // A new work file at `name` in the held folder, closed by Close or at
    // the test's end.
    CreatedWorkFile CreateAt(const std::string& name) {
        CreatedWorkFile created = CreateWorkFile(PathOf(name));
        if (created.fault == Fault::None) open_.push_back(created.file);
        return created;
    }
    WorkFileRef Create(const std::string& name) {
        CreatedWorkFile created = CreateAt(name);
        EXPECT_EQ(created.fault, Fault::None) << name;
        return created.file;
    }
    void Close(WorkFileRef file) {
        open_.erase(std::remove_if(open_.begin(), open_.end(), [&](WorkFileRef f) { return f.id == file.id; }),
                    open_.end());
        CloseWorkFile(file);
    }
    int64_t SizeOf(const std::string& name) const {
        struct stat status;
        return lstat(PathOf(name).c_str(), &status) == 0 ? status.st_size : -1;
    }

    scratch::Folder scratch_;
    std::unique_ptr<scratch::Volume> outer_;  // where volume_'s image lies, if not in the scratch folder
    std::unique_ptr<scratch::Volume> volume_;
    std::string heldPath_;
    Folder held_{0};
    std::vector<WorkFileRef> open_;
};

// ---------------------------------------------------------------------------
// The create, with whatever is at the name before it.

struct CreateRow {
    const char* name;
    // Puts what the row needs into the folder (ending with "/"); the path to
    // create.
    std::string (*prepare)(const std::string& folder);
    Fault fault;
};

void PrintTo(const CreateRow& row, std::ostream* out) { *out << row.name; }

const CreateRow CREATE_ROWS[] = {
    {"NothingAtTheName", [](const std::string& f) { return f + NAME; }, Fault::None},
    {"NameNotUtf8", [](const std::string& f) { return f + "\xFF\xFE\x80.NM!"; }, Fault::None},
    {"LongestName", [](const std::string& f) { return f + std::string(255, 'n'); }, Fault::None},
    {"AnothersFile",
     [](const std::string& f) {
         Spit(f + NAME, "another's");
         return f + NAME;
     },
     Fault::NameTaken},
    {"LinkToAFile",
     [](const std::string& f) {
         Spit(f + "target", "kept");
         EXPECT_EQ(symlink("target", (f + NAME).c_str()), 0);
         return f + NAME;
     },
     Fault::NameTaken},
    {"LinkToNothing",
     [](const std::string& f) {
         EXPECT_EQ(symlink("nowhere", (f + NAME).c_str()), 0);
         return f + NAME;
     },
     Fault::NameTaken},
    {"Fifo",
     [](const std::string& f) {
         EXPECT_EQ(mkfifo((f + NAME).c_str(), 0600), 0);
         return f + NAME;
     },
     Fault::NameTaken},
    {"FolderAtTheName",
     [](const std::string& f) {
         EXPECT_EQ(mkdir((f + NAME).c_str(), 0700), 0);
         return f + NAME;
     },
     Fault::NameTaken},
    {"NameTooLong", [](const std::string& f) { return f + std::string(256, 'n'); }, Fault::Other},
    {"NulInTheName", [](const std::string& f) { return f + std::string("a\0b", 3); }, Fault::Other},
    {"InASubfolder",
     [](const std::string& f) {
         EXPECT_EQ(mkdir((f + "sub").c_str(), 0700), 0);
         return f + "sub/" + NAME;
     },
     Fault::Other},
    {"NoName", [](const std::string& f) { return f; }, Fault::Other},
};

class CreateTable : public HeldScratch, public ::testing::WithParamInterface<CreateRow> {};

TEST_P(CreateTable, MakesANewFileOrLeavesEverythingAsItWas) {
    const CreateRow& row = GetParam();
    Hold(scratch_.path());
    std::string path = row.prepare(heldPath_);
    std::set<std::string> before = TreeOf(scratch_.path());
    // The mode must not depend on the caller's umask being strict.
    mode_t mask = umask(0);
    CreatedWorkFile created = CreateWorkFile(path);
    umask(mask);
    EXPECT_EQ(created.fault, row.fault) << FaultName(created.fault);
    std::set<std::string> after = TreeOf(scratch_.path());
    if (created.fault != Fault::None) {
        EXPECT_EQ(created.file.id, 0);
        EXPECT_EQ(after, before);
        return;
    }
    EXPECT_TRUE(created.onDisk);
    EXPECT_TRUE(created.identity.known);
    struct stat status;
    ASSERT_EQ(lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(status.st_size, 0);
    EXPECT_EQ(after.size(), before.size() + 1);
    // Open for writing only, in blocking mode, and closed in any program
    // the process starts.
    int fd = native::FileOf(created.file)->fd;
    EXPECT_EQ(fcntl(fd, F_GETFL) & (O_ACCMODE | O_NONBLOCK), O_WRONLY);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    WrittenBytes written = WriteWorkFile(created.file, "z", 1);
    EXPECT_EQ(written.fault, Fault::None);
    EXPECT_EQ(written.bytes, 1u);
    CloseWorkFile(created.file);
    EXPECT_EQ(Slurp(path), "z");
}

INSTANTIATE_TEST_SUITE_P(Unix, CreateTable, ::testing::ValuesIn(CREATE_ROWS),
                         [](const ::testing::TestParamInfo<CreateRow>& info) { return std::string(info.param.name); });

// The folder is reached through the descriptor it was held by: renamed, and
// a link to another folder left under its old name, it still gets the file.
TEST_F(HeldScratch, CreatesInTheHeldFolderWhateverIsAtItsPathNow) {
    std::string base = scratch_.path();
    ASSERT_EQ(mkdir((base + "/held").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((base + "/elsewhere").c_str(), 0700), 0);
    Hold(base + "/held");
    ASSERT_EQ(rename((base + "/held").c_str(), (base + "/moved").c_str()), 0);
    ASSERT_EQ(symlink("elsewhere", (base + "/held").c_str()), 0);
    WorkFileRef file = Create(NAME);
    Close(file);
    EXPECT_EQ(access((base + "/moved/" + NAME).c_str(), F_OK), 0);
    EXPECT_NE(access((base + "/elsewhere/" + NAME).c_str(), F_OK), 0);
}

// Creates that need a volume of the test's own: one out of inodes, one that
// takes no writes.
struct CreateOnVolumeRow {
    const char* name;
    const char* tmpfsOptions;
    int filesBefore;  // made through the backend first, each must succeed
    Fault fault;
};

void PrintTo(const CreateOnVolumeRow& row, std::ostream* out) { *out << row.name; }

const CreateOnVolumeRow CREATE_ON_VOLUME_ROWS[] = {
    // The root folder takes one inode of the two.
    {"NoInodeLeft", "size=1m,nr_inodes=2", 1, Fault::NoRoom},
    {"ReadOnlyVolume", "ro,size=1m", 0, Fault::Denied},
};

class CreateOnVolume : public HeldScratch, public ::testing::WithParamInterface<CreateOnVolumeRow> {};

TEST_P(CreateOnVolume, SaysWhyNoFileWasMade) {
    SCRATCH_NEED_ROOT();
    const CreateOnVolumeRow& row = GetParam();
    HoldTmpfs(row.tmpfsOptions);
    for (int i = 0; i < row.filesBefore; ++i) Close(Create("before" + std::to_string(i)));
    CreatedWorkFile created = CreateWorkFile(PathOf(NAME));
    EXPECT_EQ(created.fault, row.fault) << FaultName(created.fault);
    EXPECT_NE(access(PathOf(NAME).c_str(), F_OK), 0);
}

INSTANTIATE_TEST_SUITE_P(Unix, CreateOnVolume, ::testing::ValuesIn(CREATE_ON_VOLUME_ROWS),
                         [](const ::testing::TestParamInfo<CreateOnVolumeRow>& info) {
                             return std::string(info.param.name);
                         });

// A file made at the name of a deleted one is another file, also where the
// file system hands the deleted file's inode number to the new one at once
// (ext4 with 128-byte inodes keeps no birth time either).
struct IdentityRow {
    const char* name;
    const char* mkfs;  // null: the scratch folder itself
};

void PrintTo(const IdentityRow& row, std::ostream* out) { *out << row.name; }

const IdentityRow IDENTITY_ROWS[] = {
    {"ScratchFolder", nullptr},
    {"Ext4SmallInodes", "mkfs.ext4 -q -F -I 128"},
};

class IdentityTable : public HeldScratch, public ::testing::WithParamInterface<IdentityRow> {};

TEST_P(IdentityTable, TellsAFileMadeAgainAtTheSameName) {
    const IdentityRow& row = GetParam();
    if (row.mkfs != nullptr) {
        SCRATCH_NEED_ROOT();
        HoldImage("ext4", row.mkfs, 32);
    } else {
        Hold(scratch_.path());
    }
    CreatedWorkFile first = CreateAt(NAME);
    ASSERT_EQ(first.fault, Fault::None);
    Close(first.file);
    struct stat firstStatus;
    ASSERT_EQ(stat(PathOf(NAME).c_str(), &firstStatus), 0);
    ASSERT_EQ(unlink(PathOf(NAME).c_str()), 0);
    CreatedWorkFile second = CreateAt(NAME);
    ASSERT_EQ(second.fault, Fault::None);
    Close(second.file);
    struct stat secondStatus;
    ASSERT_EQ(stat(PathOf(NAME).c_str(), &secondStatus), 0);
    if (row.mkfs != nullptr) {
        EXPECT_EQ(secondStatus.st_ino, firstStatus.st_ino) << "the case the row is for";
    }
    ASSERT_TRUE(first.identity.known);
    ASSERT_TRUE(second.identity.known);
    EXPECT_EQ(first.identity.volume, second.identity.volume);
    EXPECT_NE(first.identity.file, second.identity.file);
}

INSTANTIATE_TEST_SUITE_P(Unix, IdentityTable, ::testing::ValuesIn(IDENTITY_ROWS),
                         [](const ::testing::TestParamInfo<IdentityRow>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Writes: all of the bytes in pieces, or as many as the volume or a limit
// took, and NoRoom for that.

struct WriteRow {
    const char* name;
    const char* tmpfsOptions;  // null: the scratch folder itself
    rlim_t fileSizeLimit;      // RLIM_INFINITY: none
    size_t count;
    Fault fault;
};

void PrintTo(const WriteRow& row, std::ostream* out) { *out << row.name; }

const WriteRow WRITE_ROWS[] = {
    {"OneSmallWrite", nullptr, RLIM_INFINITY, 4096, Fault::None},
    {"ManyPieces", nullptr, RLIM_INFINITY, 3 * MIB + 5, Fault::None},
    {"FileSizeLimit", nullptr, MIB + 4096 + 3, 3 * MIB, Fault::NoRoom},
    {"VolumeFull", "size=1m", RLIM_INFINITY, 3 * MIB, Fault::NoRoom},
};

class WriteTable : public HeldScratch, public ::testing::WithParamInterface<WriteRow> {};

TEST_P(WriteTable, StoresWhatTheVolumeTakes) {
    const WriteRow& row = GetParam();
    if (row.tmpfsOptions != nullptr) {
        SCRATCH_NEED_ROOT();
        HoldTmpfs(row.tmpfsOptions);
    } else {
        Hold(scratch_.path());
    }
    WorkFileRef file = Create(NAME);
    std::string bytes = Pattern(row.count);
    struct rlimit before;
    getrlimit(RLIMIT_FSIZE, &before);
    // The limit's signal would end the process; ignored, the write fails.
    void (*handler)(int) = signal(SIGXFSZ, SIG_IGN);
    if (row.fileSizeLimit != RLIM_INFINITY) {
        struct rlimit limited = before;
        limited.rlim_cur = row.fileSizeLimit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    WrittenBytes written = WriteWorkFile(file, bytes.data(), bytes.size());
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, handler);
    EXPECT_EQ(written.fault, row.fault) << FaultName(written.fault);
    if (row.fault == Fault::None) {
        EXPECT_EQ(written.bytes, row.count);
    } else {
        EXPECT_LT(written.bytes, row.count);
        EXPECT_GT(written.bytes, 0u);
    }
    if (row.fileSizeLimit != RLIM_INFINITY) {
        EXPECT_EQ(written.bytes, row.fileSizeLimit);
    }
    FilePosition at = WritePosition(file);
    EXPECT_EQ(at.fault, Fault::None);
    EXPECT_EQ(at.at, static_cast<int64_t>(written.bytes));
    Close(file);
    EXPECT_TRUE(Slurp(PathOf(NAME)) == bytes.substr(0, written.bytes)) << "the bytes stored are not the bytes given";
}

INSTANTIATE_TEST_SUITE_P(Unix, WriteTable, ::testing::ValuesIn(WRITE_ROWS),
                         [](const ::testing::TestParamInfo<WriteRow>& info) { return std::string(info.param.name); });

// A file system that stops as a failed device does: the write and the flush
// are the device's refusal, not a full volume.
TEST_F(HeldScratch, DeviceThatRefusesIsNoFullVolume) {
    SCRATCH_NEED_ROOT();
    HoldImage("ext4", "mkfs.ext4 -q -F", 32);
    WorkFileRef file = Create(NAME);
    std::string bytes = Pattern(64 * 1024);
    ASSERT_EQ(WriteWorkFile(file, bytes.data(), bytes.size()).fault, Fault::None);
    // The file system stopped at once, its log not written (ext4 takes
    // XFS's request for it): from then on every write and flush fails as on
    // a device that died. xfs_io makes the request, which an emulator that
    // runs the tests may not pass on.
    ASSERT_TRUE(scratch::Run("xfs_io -x -c 'shutdown' '" + volume_->path() + "'"));
    EXPECT_EQ(FlushWorkFile(file), Fault::DeviceError);
    WrittenBytes written = WriteWorkFile(file, bytes.data(), bytes.size());
    EXPECT_EQ(written.fault, Fault::DeviceError) << FaultName(written.fault);
    EXPECT_EQ(written.bytes, 0u);
    Close(file);
}

// A thin disk out of space: an ext4 image whose own file lies on a full
// tmpfs, so that the loop device fails each write to blocks the image has
// not stored yet. The writes of a large work file only fill the cache; the
// write-out of the first slices fails while the program goes on writing,
// and what the wait after a later slice reports the kernel tells no flush
// again. Room is made before the flush, which then finds nothing left to
// fail: only the refusal kept from the wait says that the data never
// reached the device.
TEST_F(HeldScratch, FlushReportsAWriteOutRefusedWhileWriting) {
    SCRATCH_NEED_ROOT();
    outer_.reset(new scratch::Volume(scratch_.path() + "/thin", "size=24m"));
    ASSERT_TRUE(outer_->mounted());
    volume_.reset(new scratch::Volume(outer_->path() + "/disk", "ext4", "mkfs.ext4 -q -F -O ^has_journal", 64));
    ASSERT_TRUE(volume_->mounted());
    Hold(volume_->path());
    WorkFileRef file = Create(NAME);
    std::string filler = outer_->path() + "/filler";
    int fill = open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fill, 0);
    std::string block(MIB, 'f');
    while (write(fill, block.data(), block.size()) > 0) {
    }
    ASSERT_EQ(errno, ENOSPC);
    close(fill);
    const size_t slice = 2 * MIB;
    std::string bytes = Pattern(slice);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(WriteWorkFile(file, bytes.data(), bytes.size()).fault, Fault::None);
    // The rest of the write-out, refused as well, waited for here.
    int fd = native::FileOf(file)->fd;
    sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    ASSERT_EQ(unlink(filler.c_str()), 0);
    // The loop device passes the backing file's ENOSPC on.
    EXPECT_EQ(FlushWorkFile(file), Fault::NoRoom);
    EXPECT_EQ(FlushWorkFile(file), Fault::None) << "a refusal is reported once";
    Close(file);
}

// ---------------------------------------------------------------------------
// The write position and the file's end set there, beyond 4 GiB too (a
// sparse file).

struct EndRow {
    const char* name;
    int64_t firstEnd;  // set before anything is written (-1: none)
    size_t written;    // then written
    int64_t end;       // then set
    Fault fault;
    int64_t size;  // the file's size and position afterwards
};

void PrintTo(const EndRow& row, std::ostream* out) { *out << row.name; }

const EndRow END_ROWS[] = {
    {"Shortened", -1, 10000, 4096, Fault::None, 4096},
    {"ToNothing", -1, 10000, 0, Fault::None, 0},
    {"NegativeEnd", -1, 10000, -1, Fault::Other, 10000},
    {"BeyondFourGiB", 5 * GIB + 3, 10, 4 * GIB + 1, Fault::None, 4 * GIB + 1},
    {"LongerThanWritten", -1, 100, 6 * GIB, Fault::None, 6 * GIB},
};

class EndTable : public HeldScratch, public ::testing::WithParamInterface<EndRow> {};

TEST_P(EndTable, EndsTheFileWhereAsked) {
    const EndRow& row = GetParam();
    Hold(scratch_.path());
    WorkFileRef file = Create(NAME);
    int64_t start = 0;
    if (row.firstEnd >= 0) {
        ASSERT_EQ(SetWorkFileEnd(file, row.firstEnd), Fault::None);
        start = row.firstEnd;
    }
    std::string bytes = Pattern(row.written);
    ASSERT_EQ(WriteWorkFile(file, bytes.data(), bytes.size()).fault, Fault::None);
    FilePosition written = WritePosition(file);
    EXPECT_EQ(written.fault, Fault::None);
    EXPECT_EQ(written.at, start + static_cast<int64_t>(row.written));
    EXPECT_EQ(SetWorkFileEnd(file, row.end), row.fault);
    FilePosition at = WritePosition(file);
    EXPECT_EQ(at.fault, Fault::None);
    EXPECT_EQ(at.at, row.size);
    EXPECT_EQ(SizeOf(NAME), row.size);
    // The next write goes where the file now ends.
    ASSERT_EQ(WriteWorkFile(file, "e", 1).bytes, 1u);
    EXPECT_EQ(SizeOf(NAME), row.size + 1);
    Close(file);
}

INSTANTIATE_TEST_SUITE_P(Unix, EndTable, ::testing::ValuesIn(END_ROWS),
                         [](const ::testing::TestParamInfo<EndRow>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The flush: the data on the device, and its pages out of the cache.

TEST_F(HeldScratch, FlushLeavesNoneOfTheFileInTheCache) {
    SCRATCH_NEED_ROOT();
    HoldImage("ext4", "mkfs.ext4 -q -F", 64);
    WorkFileRef file = Create(NAME);
    std::string bytes = Pattern(8 * MIB);
    ASSERT_EQ(WriteWorkFile(file, bytes.data(), bytes.size()).bytes, bytes.size());
    EXPECT_EQ(FlushWorkFile(file), Fault::None);
    int fd = open(PathOf(NAME).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    void* mapped = mmap(nullptr, bytes.size(), PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    std::vector<unsigned char> resident(bytes.size() / static_cast<size_t>(sysconf(_SC_PAGESIZE)));
    ASSERT_EQ(mincore(mapped, bytes.size(), resident.data()), 0);
    size_t cached = static_cast<size_t>(std::count_if(resident.begin(), resident.end(), [](unsigned char page) {
        return (page & 1) != 0;
    }));
    EXPECT_EQ(cached, 0u) << "pages of " << resident.size() << " still cached";
    munmap(mapped, bytes.size());
    close(fd);
    Close(file);
    EXPECT_TRUE(Slurp(PathOf(NAME)) == bytes);
}

// ---------------------------------------------------------------------------
// The blocks of a small work file at once: on ext4 only, and only for a file
// ext4 would serve from its stretch for small files (mb_stream_req, 16
// blocks by default).

struct AllocateRow {
    const char* name;
    bool ext4;  // else a tmpfs
    int64_t bytes;
    bool blocksGiven;
};

void PrintTo(const AllocateRow& row, std::ostream* out) { *out << row.name; }

constexpr int64_t BLOCK = 4096;
const AllocateRow ALLOCATE_ROWS[] = {
    {"Ext4SixteenBlocks", true, 16 * BLOCK, true},
    {"Ext4OneByte", true, 1, true},
    {"Ext4SeventeenBlocks", true, 16 * BLOCK + 1, false},
    {"Tmpfs", false, 16 * BLOCK, false},
};

class AllocateTable : public HeldScratch, public ::testing::WithParamInterface<AllocateRow> {};

TEST_P(AllocateTable, GivesASmallFileOnExt4ItsBlocks) {
    SCRATCH_NEED_ROOT();
    const AllocateRow& row = GetParam();
    if (row.ext4)
        HoldImage("ext4", "mkfs.ext4 -q -F -b 4096", 32);
    else
        HoldTmpfs("size=4m");
    WorkFileRef file = Create(NAME);
    EXPECT_EQ(AllocateWorkFileBlocks(file, row.bytes), Fault::None);
    struct stat status;
    ASSERT_EQ(lstat(PathOf(NAME).c_str(), &status), 0);
    EXPECT_EQ(status.st_size, 0) << "the size grows with the writes alone";
    int64_t wanted = (row.bytes + BLOCK - 1) / BLOCK * (BLOCK / 512);
    EXPECT_EQ(status.st_blocks, row.blocksGiven ? wanted : 0);
    Close(file);
}

INSTANTIATE_TEST_SUITE_P(Unix, AllocateTable, ::testing::ValuesIn(ALLOCATE_ROWS),
                         [](const ::testing::TestParamInfo<AllocateRow>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Compression off: a file that would be compressed (made in a folder marked
// for compression) is not; a volume without compression says so.

struct CompressionRow {
    const char* name;
    const char* type;  // null: a tmpfs
    const char* mkfs;
    Fault fault;
};

void PrintTo(const CompressionRow& row, std::ostream* out) { *out << row.name; }

const CompressionRow COMPRESSION_ROWS[] = {
    {"BtrfsCompressedFolder", "btrfs", "mkfs.btrfs -q -f", Fault::None},
    {"Tmpfs", nullptr, nullptr, Fault::NotOffered},
};

class CompressionTable : public HeldScratch, public ::testing::WithParamInterface<CompressionRow> {};

TEST_P(CompressionTable, TurnsItOffWhereTheVolumeHasIt) {
    SCRATCH_NEED_ROOT();
    const CompressionRow& row = GetParam();
    if (row.type != nullptr)
        HoldImage(row.type, row.mkfs, 128);
    else
        HoldTmpfs("size=4m");
    int folderFlags = 0;
    int root = open(volume_->path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root, 0);
    bool marked = ioctl(root, FS_IOC_GETFLAGS, &folderFlags) == 0;
    folderFlags |= FS_COMPR_FL;
    marked = marked && ioctl(root, FS_IOC_SETFLAGS, &folderFlags) == 0;
    close(root);
    EXPECT_EQ(marked, row.fault == Fault::None) << "the folder's compression mark";
    WorkFileRef file = Create(NAME);
    int fd = open(PathOf(NAME).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int flags = 0;
    if (marked) {
        ASSERT_EQ(ioctl(fd, FS_IOC_GETFLAGS, &flags), 0);
        EXPECT_NE(flags & FS_COMPR_FL, 0) << "a new file takes its folder's mark";
    }
    EXPECT_EQ(TurnCompressionOff(file), row.fault) << FaultName(TurnCompressionOff(file));
    if (marked) {
        ASSERT_EQ(ioctl(fd, FS_IOC_GETFLAGS, &flags), 0);
        EXPECT_EQ(flags & FS_COMPR_FL, 0);
        EXPECT_NE(flags & FS_NOCOMP_FL, 0);
    }
    close(fd);
    Close(file);
}

INSTANTIATE_TEST_SUITE_P(Unix, CompressionTable, ::testing::ValuesIn(COMPRESSION_ROWS),
                         [](const ::testing::TestParamInfo<CompressionRow>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// The zero bytes: zero, read-only, costing no memory, and given back.

long ResidentKiB() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
    std::fclose(status);
    return kib;
}

constexpr uint32_t SLICE_BYTES = 53687091;  // the fill's largest write

TEST(UnixZeroBytes, ReadAsZeroAndCostNoMemory) {
    long before = ResidentKiB();
    const char* zeros = ZeroBytes(SLICE_BYTES);
    ASSERT_NE(zeros, nullptr);
    EXPECT_TRUE(std::all_of(zeros, zeros + SLICE_BYTES, [](char byte) { return byte == 0; }));
    long after = ResidentKiB();
    EXPECT_LT(after - before, 4 * 1024) << "KiB resident for " << SLICE_BYTES << " zero bytes read";
    ReleaseZeroBytes(zeros, SLICE_BYTES);
    unsigned char page = 0;
    EXPECT_NE(mincore(const_cast<char*>(zeros), 1, &page), 0) << "still mapped";
    EXPECT_EQ(ZeroBytes(0), nullptr);
}

TEST(UnixZeroBytesDeathTest, CannotBeWritten) {
    const char* zeros = ZeroBytes(4096);
    ASSERT_NE(zeros, nullptr);
    EXPECT_DEATH(const_cast<volatile char*>(zeros)[0] = 1, "");
    ReleaseZeroBytes(zeros, 4096);
}

TEST_F(HeldScratch, WritesZerosFromTheZeroBytes) {
    Hold(scratch_.path());
    const uint32_t count = 3 * MIB + 7;
    const char* zeros = ZeroBytes(count);
    ASSERT_NE(zeros, nullptr);
    WorkFileRef file = Create(NAME);
    WrittenBytes written = WriteWorkFile(file, zeros, count);
    EXPECT_EQ(written.fault, Fault::None);
    EXPECT_EQ(written.bytes, count);
    EXPECT_EQ(FlushWorkFile(file), Fault::None);
    Close(file);
    ReleaseZeroBytes(zeros, count);
    EXPECT_TRUE(Slurp(PathOf(NAME)) == std::string(count, '\0'));
}

}  // namespace
