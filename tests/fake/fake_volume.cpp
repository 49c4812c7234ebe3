// The fake volume of drive C:: folders and files with sizes and attributes
// but no contents, free space counted in clusters, sharing between openers.
//
// Writes stay in a cache until the file is flushed, as a system's writes do:
// a file deleted before its flush gives its clusters back without its data
// ever reaching them. The volume counts the clusters whose new data reached
// the disk, and those freed with it still cached.
#include <algorithm>
#include <cstring>

#include "fake_internal.h"
#include "platform/path_text.h"
#include "platform/unicode_upper.h"
#include "platform/wildcard.h"

namespace fake {
namespace {

// A fresh volume: 4096-byte clusters, 1 GiB free of 2 GiB.
constexpr DWORD DEFAULT_SECTORS_PER_CLUSTER = 8;
constexpr DWORD DEFAULT_BYTES_PER_SECTOR = 512;
constexpr uint64_t DEFAULT_FREE_CLUSTERS = 262144;
constexpr uint64_t DEFAULT_TOTAL_CLUSTERS = 524288;

const std::u16string ROOT_KEY = u"C:\\";

struct Opener {
    DWORD access;
    DWORD share;
};

struct Entry {
    std::u16string name;  // the last component as created; empty for the root
    bool folder;
    DWORD attributes;
    uint64_t size;
    bool onlyZeros;
    std::vector<Opener> openers;
    bool compressed = false;
    uint64_t onDisk = 0;  // the first bytes, up to here, are on the disk; the rest is cached
    bool hasRecord = false;  // took one of the volume's free file records
    bool inRecord = false;   // its data lies in that record, in no cluster
    uint64_t fileId = 0;     // never the same for two entries of the volume, one after the other
    bool anotherUsers = false;  // owned by a user other than the process's
};

struct LeftEntry {
    std::u16string path;
    std::u16string formerName;
    bool another;
};

struct Volume {
    DWORD sectorsPerCluster = DEFAULT_SECTORS_PER_CLUSTER;
    DWORD bytesPerSector = DEFAULT_BYTES_PER_SECTOR;
    uint64_t freeClusters = DEFAULT_FREE_CLUSTERS;
    uint64_t totalClusters = DEFAULT_TOTAL_CLUSTERS;
    uint64_t phantomFreeClusters = 0;  // reported, never writable
    uint64_t hiddenReserveLeft = 0;    // writable once the free ones are gone, never reported
    uint64_t hiddenReserveUsed = 0;
    // File records as NTFS keeps them: a file created while this is on takes
    // a free record, and its data stays there, in no cluster, while it fits.
    uint32_t recordDataBytes = 0;  // 0: a volume that keeps no data in records
    uint64_t freeRecords = 0;
    uint64_t fewestFreeRecords = 0;  // since SetFreeRecords
    // The table of records grows by this many once its free ones are used,
    // each taking recordClusters; 0: it never grows.
    uint32_t tableStepRecords = 0;
    uint64_t recordClusters = 0;
    uint64_t tableGrowth = 0;  // records added
    // Folder indexes: a new name beyond what a folder's blocks hold needs a
    // new block; 0: names need no room.
    uint32_t namesPerIndexBlock = 0;
    uint64_t indexBlockClusters = 0;
    std::map<std::u16string, uint64_t> indexBlocks;  // by folder key
    std::map<std::u16string, uint64_t> indexNames;   // by folder key
    Compression compression = Compression::Off;
    uint32_t percentTaken = 100;
    bool figureLags = false;
    std::u16string lagKey;        // the file flushed last
    uint64_t lagClusters = 0;     // what it took, left out of the figure
    uint64_t clustersWritten = 0;  // flushed to the disk
    uint64_t clustersDropped = 0;  // freed while their data was still cached
    bool freedAtCommit = false;
    bool commitSettles = true;
    uint64_t pendingFreeClusters = 0;  // deleted, not yet committed
    bool trims = false;
    std::vector<std::u16string> commits;
    std::vector<std::u16string> trimsDone;
    // By full path in upper case: "C:\", "C:\WORK", "C:\WORK\A.TXT".
    std::map<std::u16string, Entry> entries;
    std::vector<FileWrite> writes;
    std::function<void(const FileWrite&)> writeHook;
    std::vector<std::u16string> queries;  // the folders asked about, as given
    uint64_t lastFileId = 0;
    std::vector<LeftEntry> leftBehind;
};

Volume& TheVolume() {
    static Volume volume;
    return volume;
}

// Every entry made gets an identity of its own.
Entry& NewEntry(const std::u16string& key, const Entry& entry) {
    Entry& made = TheVolume().entries[key];
    made = entry;
    made.fileId = ++TheVolume().lastFileId;
    return made;
}

std::u16string Upper(const std::u16string& text) {
    std::u16string upper = text;
    for (char16_t& unit : upper) unit = UnicodeSimpleUpper(unit);
    return upper;
}

// Where a Windows path leads on the volume.
struct Place {
    bool onVolume;            // false: another drive, a network path, no path
    std::u16string key;       // the full path in upper case
    std::u16string parentKey; // the folder it lies in; empty for the root
    std::u16string name;      // the last component in its own case
    bool endsInSeparator;
};

void SplitInto(const std::u16string& text, std::vector<std::u16string>& components) {
    std::u16string part;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || IsSeparator(text[i])) {
            if (part == u"..") {
                if (!components.empty()) components.pop_back();
            } else if (!part.empty() && part != u".") {
                components.push_back(part);
            }
            part.clear();
        } else {
            part += text[i];
        }
    }
}

Place Locate(const std::u16string& path) {
    Place place{false, {}, {}, {}, false};
    if (path.empty()) return place;
    std::u16string rest = path;
    bool fromRoot = false;
    if (path.size() >= 2 && path[1] == u':') {
        if (UnicodeSimpleUpper(path[0]) != u'C') return place;
        rest = path.substr(2);
        fromRoot = !rest.empty() && IsSeparator(rest[0]);
    } else if (IsSeparator(path[0])) {
        if (path.size() >= 2 && IsSeparator(path[1])) return place;  // \\server\share
        fromRoot = true;
    }
    std::vector<std::u16string> components;
    if (!fromRoot) SplitInto(CurrentDirectoryPath().substr(2), components);
    SplitInto(rest, components);

    place.onVolume = true;
    place.endsInSeparator = !rest.empty() && IsSeparator(rest.back());
    place.key = ROOT_KEY;
    for (size_t i = 0; i < components.size(); ++i) {
        if (i + 1 == components.size()) place.parentKey = place.key;
        if (i > 0) place.key += u'\\';
        place.key += Upper(components[i]);
    }
    if (!components.empty()) place.name = components.back();
    return place;
}

// The folder a key lies in: "C:\A" for "C:\A\B", "C:\" for "C:\A".
std::u16string ParentKey(const std::u16string& key) {
    if (key == ROOT_KEY) return std::u16string();
    size_t mark = key.rfind(u'\\');
    return mark <= 2 ? ROOT_KEY : key.substr(0, mark);
}

Entry* Find(const std::u16string& key) {
    auto found = TheVolume().entries.find(key);
    return found == TheVolume().entries.end() ? nullptr : &found->second;
}

bool IsFolder(const std::u16string& key) {
    Entry* entry = Find(key);
    return entry != nullptr && entry->folder;
}

// ERROR_FILE_NOT_FOUND in an existing folder, ERROR_PATH_NOT_FOUND when the
// folder itself is missing.
DWORD MissingCode(const Place& place) {
    return IsFolder(place.parentKey) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

uint64_t ClusterBytes() { return uint64_t(TheVolume().sectorsPerCluster) * TheVolume().bytesPerSector; }

uint64_t ClustersFor(uint64_t size) {
    uint64_t cluster = ClusterBytes();
    return cluster == 0 ? 0 : size / cluster + (size % cluster != 0);
}

// The clusters a file of `size` bytes takes on the volume.
uint64_t ClustersTaken(const Entry& file, uint64_t size) {
    if (file.inRecord && size <= TheVolume().recordDataBytes) return 0;
    uint64_t clusters = ClustersFor(size);
    if (!file.compressed) return clusters;
    return (clusters * TheVolume().percentTaken + 99) / 100;
}

// The most bytes a file can hold in `clusters` clusters.
uint64_t BytesIn(const Entry& file, uint64_t clusters) {
    uint32_t percent = TheVolume().percentTaken;
    if (file.compressed && percent > 0) clusters = clusters * 100 / percent;
    return clusters * ClusterBytes();
}

// The clusters a file may still take: the free ones and the hidden reserve.
uint64_t WritableClusters() { return TheVolume().freeClusters + TheVolume().hiddenReserveLeft; }

// Takes clusters, the free ones first; the caller has checked that they are there.
void TakeClusters(uint64_t clusters) {
    Volume& volume = TheVolume();
    uint64_t fromFree = std::min(clusters, volume.freeClusters);
    volume.freeClusters -= fromFree;
    volume.hiddenReserveLeft -= clusters - fromFree;
    volume.hiddenReserveUsed += clusters - fromFree;
}

// Gives clusters back, to the hidden reserve first, as ext4 counts its
// blocks for root as used before any other.
void GiveClustersBack(uint64_t clusters) {
    Volume& volume = TheVolume();
    uint64_t toReserve = std::min(clusters, volume.hiddenReserveUsed);
    volume.hiddenReserveUsed -= toReserve;
    volume.hiddenReserveLeft += toReserve;
    volume.freeClusters += clusters - toReserve;
}

// Gives a file a new size, taking clusters from the free ones or giving them
// back; false when growing needs more clusters than are free. Data that
// outgrows its record moves to clusters, all of it, and never moves back.
bool Resize(Entry& file, uint64_t size) {
    uint64_t now = ClustersTaken(file, file.size);
    uint64_t then = ClustersTaken(file, size);
    if (then > now && then - now > WritableClusters()) return false;
    if (then > now) TakeClusters(then - now);
    else GiveClustersBack(now - then);
    if (then > 0) file.inRecord = false;
    file.size = size;
    file.onDisk = std::min(file.onDisk, size);
    return true;
}

void Forget(const std::u16string& key) {
    Volume& volume = TheVolume();
    auto found = volume.entries.find(key);
    if (found == volume.entries.end()) return;
    if (!found->second.folder) {
        const Entry& file = found->second;
        volume.clustersDropped += ClustersTaken(file, file.size) - ClustersTaken(file, file.onDisk);
        if (volume.freedAtCommit) volume.pendingFreeClusters += ClustersTaken(file, file.size);
        else GiveClustersBack(ClustersTaken(file, file.size));
    }
    if (key == volume.lagKey) volume.lagClusters = 0;
    if (found->second.hasRecord) volume.freeRecords += 1;
    FreeFolderSlots(ParentKey(key), found->second.name);
    auto names = volume.indexNames.find(ParentKey(key));
    if (names != volume.indexNames.end() && names->second > 0) names->second -= 1;
    volume.entries.erase(found);
}

// Makes the folder and every folder above it that is missing.
void MakeFolders(const Place& place) {
    if (place.key == ROOT_KEY) return;
    if (!IsFolder(place.parentKey)) {
        std::u16string parentPath = place.parentKey;
        MakeFolders(Locate(parentPath));
    }
    if (Find(place.key) == nullptr) NewEntry(place.key, Entry{place.name, true, FILE_ATTRIBUTE_DIRECTORY, 0, true, {}});
}

// A new file in the folder: a name in its index, which may need a new block,
// and a record, which may need the table to grow. False, and nothing taken,
// where the clusters for either are not free.
bool MakeRoomForFile(const std::u16string& folderKey, const std::u16string& name) {
    Volume& volume = TheVolume();
    uint64_t clusters = 0;
    bool newBlock = false;
    if (volume.namesPerIndexBlock > 0) {
        newBlock = volume.indexNames[folderKey] + 1 > volume.indexBlocks[folderKey] * volume.namesPerIndexBlock;
        if (newBlock) clusters += volume.indexBlockClusters;
    }
    bool grows = volume.recordDataBytes > 0 && volume.freeRecords == 0;
    if (grows) {
        if (volume.tableStepRecords == 0) return false;
        clusters += volume.tableStepRecords * volume.recordClusters;
    }
    if (clusters > volume.freeClusters) return false;
    uint64_t left = volume.freeClusters - clusters;
    if (!TakeFolderSlots(folderKey, name, left)) return false;
    volume.freeClusters = left;
    if (newBlock) volume.indexBlocks[folderKey] += 1;
    if (volume.namesPerIndexBlock > 0) volume.indexNames[folderKey] += 1;
    if (grows) {
        volume.freeRecords += volume.tableStepRecords;
        volume.tableGrowth += volume.tableStepRecords;
    }
    return true;
}

// The file a handle opened, or null once it is gone, even where another file
// has taken its name since.
Entry* FindOpened(const Handle& handle) {
    Entry* entry = Find(handle.path);
    return entry != nullptr && entry->fileId == handle.fileId ? entry : nullptr;
}

// Windows lets a new opener in only when every opener's sharing allows the
// new one's access and the new one's sharing allows every opener's access.
bool SharingAllows(const Entry& file, DWORD access, DWORD share) {
    auto wants = [](DWORD requested, DWORD allowed) {
        return ((requested & GENERIC_READ) && !(allowed & FILE_SHARE_READ)) ||
               ((requested & GENERIC_WRITE) && !(allowed & FILE_SHARE_WRITE)) ||
               ((requested & DELETE) && !(allowed & FILE_SHARE_DELETE));
    };
    for (const Opener& opener : file.openers)
        if (wants(access, opener.share) || wants(opener.access, share)) return false;
    return true;
}

bool IsAllZero(const void* buffer, size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
    return size == 0 || (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, size - 1) == 0);
}

WIN32_FIND_DATAW FindData(const Entry& entry, const std::u16string& name) {
    WIN32_FIND_DATAW found = {};
    found.dwFileAttributes = entry.attributes == 0 ? FILE_ATTRIBUTE_NORMAL : entry.attributes;
    size_t units = std::min<size_t>(name.size(), MAX_PATH - 1);
    std::memcpy(found.cFileName, name.data(), units * sizeof(char16_t));
    return found;
}

Handle* FileHandle(HANDLE file) {
    Handle* handle = LookupHandle(file);
    return handle != nullptr && handle->kind == HandleKind::File ? handle : nullptr;
}

}  // namespace

void ResetVolume() {
    TheVolume() = Volume{};
    ResetSlots();
    NewEntry(ROOT_KEY, Entry{u"", true, FILE_ATTRIBUTE_DIRECTORY, 0, true, {}});
}

HANDLE CreateDiskFile(LPCWSTR fileName, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    if (fileName == nullptr) return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    std::u16string path(fileName);
    if (HasWildcard(path)) return Fail(ERROR_INVALID_NAME, INVALID_HANDLE_VALUE);
    Place place = Locate(path);
    if (!place.onVolume) return Fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
    if (IsFolder(place.key)) {
        if (disposition == CREATE_NEW) return Fail(ERROR_FILE_EXISTS, INVALID_HANDLE_VALUE);
        if (!(flags & FILE_FLAG_BACKUP_SEMANTICS) || disposition != OPEN_EXISTING)
            return Fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
        Entry& folder = *Find(place.key);
        if (!SharingAllows(folder, access, share)) return Fail(ERROR_SHARING_VIOLATION, INVALID_HANDLE_VALUE);
        folder.openers.push_back(Opener{access, share});
        Handle handle{};
        handle.kind = HandleKind::File;
        handle.path = place.key;
        handle.access = access;
        handle.share = share;
        handle.fileId = folder.fileId;
        HANDLE opened = NewHandle(handle);
        SetLastError(ERROR_SUCCESS);
        Succeed("CreateFileW");
        return opened;
    }
    if (!IsFolder(place.parentKey) || place.endsInSeparator) return Fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);

    Entry* file = Find(place.key);
    bool existed = file != nullptr;
    if (existed) {
        if (disposition == CREATE_NEW) return Fail(ERROR_FILE_EXISTS, INVALID_HANDLE_VALUE);
        if ((access & GENERIC_WRITE) && (file->attributes & FILE_ATTRIBUTE_READONLY))
            return Fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
        if (!SharingAllows(*file, access, share)) return Fail(ERROR_SHARING_VIOLATION, INVALID_HANDLE_VALUE);
    } else {
        if (disposition != CREATE_NEW) return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
        if (!MakeRoomForFile(place.parentKey, place.name)) return Fail(ERROR_DISK_FULL, INVALID_HANDLE_VALUE);
        bool keepsRecords = TheVolume().recordDataBytes > 0;
        file = &NewEntry(place.key, Entry{place.name, false, FILE_ATTRIBUTE_ARCHIVE, 0, true, {}});
        file->compressed = TheVolume().compression != Compression::Off;
        if (keepsRecords) {
            TheVolume().freeRecords -= 1;
            TheVolume().fewestFreeRecords = std::min(TheVolume().fewestFreeRecords, TheVolume().freeRecords);
            file->hasRecord = file->inRecord = true;
        }
    }
    file->openers.push_back(Opener{access, share});

    Handle handle{};
    handle.kind = HandleKind::File;
    handle.path = place.key;
    handle.position = 0;
    handle.access = access;
    handle.share = share;
    handle.fileId = file->fileId;
    HANDLE opened = NewHandle(handle);
    SetLastError(ERROR_SUCCESS);
    Succeed("CreateFileW");
    return opened;
}

BOOL WriteDiskFile(Handle& file, const void* buffer, DWORD size, LPDWORD written) {
    if (!(file.access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED, FALSE);
    Entry* entry = FindOpened(file);
    // Removed by the test while open: the data goes nowhere.
    if (entry == nullptr) return Fail(ERROR_ACCESS_DENIED, FALSE);

    Volume& volume = TheVolume();
    uint64_t end = file.position + size;
    uint32_t stored = size;
    if (end > entry->size && entry->inRecord && end > volume.recordDataBytes) {
        // Out of the record: all of the data needs clusters, or none is stored.
        if (ClustersFor(end) > WritableClusters()) stored = 0;
    } else if (end > entry->size && !entry->inRecord) {
        uint64_t room = BytesIn(*entry, ClustersTaken(*entry, entry->size) + WritableClusters());
        if (end > room) stored = static_cast<uint32_t>(room > file.position ? std::min<uint64_t>(room - file.position, size) : 0);
    }
    uint64_t storedEnd = file.position + stored;
    if (storedEnd > entry->size) Resize(*entry, storedEnd);
    if (stored > 0) entry->onDisk = std::min(entry->onDisk, file.position);
    if (stored > 0 && !IsAllZero(buffer, stored)) entry->onlyZeros = false;
    file.position = storedEnd;
    if (written != nullptr) *written = stored;

    volume.writes.push_back(FileWrite{file.path, size, stored});
    // The hook may change the volume; nothing of it is used after the call.
    if (volume.writeHook) volume.writeHook(volume.writes.back());
    if (stored < size) return Fail(ERROR_DISK_FULL, FALSE);
    return TRUE;
}

BOOL CloseDiskFile(Handle& file) {
    Entry* entry = FindOpened(file);
    if (entry == nullptr) return TRUE;
    for (auto opener = entry->openers.begin(); opener != entry->openers.end(); ++opener) {
        if (opener->access == file.access && opener->share == file.share) {
            entry->openers.erase(opener);
            break;
        }
    }
    return TRUE;
}

void SetVolume(DWORD sectorsPerCluster, DWORD bytesPerSector, uint64_t freeClusters, uint64_t totalClusters) {
    Volume& volume = TheVolume();
    volume.sectorsPerCluster = sectorsPerCluster;
    volume.bytesPerSector = bytesPerSector;
    volume.freeClusters = freeClusters;
    volume.totalClusters = totalClusters;
}

uint64_t FreeClusters() { return TheVolume().freeClusters; }
void SetPhantomFreeClusters(uint64_t clusters) { TheVolume().phantomFreeClusters = clusters; }
void SetHiddenReserveClusters(uint64_t clusters) { TheVolume().hiddenReserveLeft = clusters; }

void SetFreeRecords(uint64_t records, uint32_t bytesInRecord) {
    TheVolume().freeRecords = records;
    TheVolume().fewestFreeRecords = records;
    TheVolume().recordDataBytes = bytesInRecord;
}
uint64_t FreeRecords() { return TheVolume().freeRecords; }
uint64_t FewestFreeRecords() { return TheVolume().fewestFreeRecords; }

void SetTableGrowth(uint32_t stepRecords, uint64_t recordClusters) {
    TheVolume().tableStepRecords = stepRecords;
    TheVolume().recordClusters = recordClusters;
}
uint64_t TableGrowth() { return TheVolume().tableGrowth; }

void SetFolderIndex(uint32_t namesPerBlock, uint64_t blockClusters) {
    Volume& volume = TheVolume();
    volume.namesPerIndexBlock = namesPerBlock;
    volume.indexBlockClusters = blockClusters;
    volume.indexNames.clear();
    volume.indexBlocks.clear();
    for (const auto& entry : volume.entries) {
        if (entry.first == ROOT_KEY) continue;
        volume.indexNames[ParentKey(entry.first)] += 1;
    }
    // As many blocks as the names already there fill, the last one in part.
    for (const auto& names : volume.indexNames)
        volume.indexBlocks[names.first] = (names.second + namesPerBlock - 1) / namesPerBlock;
}
const std::vector<std::u16string>& VolumeQueries() { return TheVolume().queries; }

void SetCompression(Compression mode, uint32_t percentTaken) {
    TheVolume().compression = mode;
    TheVolume().percentTaken = percentTaken;
}

bool IsCompressed(const std::u16string& path) {
    Entry* entry = Find(Locate(path).key);
    return entry != nullptr && entry->compressed;
}

void SetFreeFigureLagsOneFile(bool lags) { TheVolume().figureLags = lags; }

void AddFolder(const std::u16string& path) {
    Place place = Locate(path);
    if (place.onVolume) MakeFolders(place);
}

void AddFile(const std::u16string& path, uint64_t size, DWORD attributes) {
    Place place = Locate(path);
    if (!place.onVolume || place.key == ROOT_KEY) return;
    MakeFolders(Locate(place.parentKey));
    Forget(place.key);
    Entry& file = NewEntry(place.key, Entry{place.name, false, attributes, 0, true, {}});
    if (TheVolume().namesPerIndexBlock > 0) TheVolume().indexNames[place.parentKey] += 1;
    // Takes its clusters from the free ones, as far as there are any.
    uint64_t clusters = std::min(ClustersFor(size), TheVolume().freeClusters);
    TheVolume().freeClusters -= clusters;
    file.size = size;
    file.onDisk = size;
}

void SetAttributes(const std::u16string& path, DWORD attributes) {
    Entry* entry = Find(Locate(path).key);
    if (entry == nullptr) return;
    entry->attributes = entry->folder ? (attributes | FILE_ATTRIBUTE_DIRECTORY) : attributes;
}

static bool HeldWithoutDelete(const Entry& entry) {
    if (!entry.folder) return false;
    for (const Opener& opener : entry.openers)
        if (!(opener.share & FILE_SHARE_DELETE)) return true;
    return false;
}

void GiveToAnotherUser(const std::u16string& path) {
    Entry* entry = Find(Locate(path).key);
    if (entry != nullptr) entry->anotherUsers = true;
}

bool RemoveEntry(const std::u16string& path) {
    Place place = Locate(path);
    if (!place.onVolume || place.key == ROOT_KEY) return false;
    std::vector<std::u16string> below;
    for (const auto& item : TheVolume().entries)
        if (item.first.compare(0, place.key.size() + 1, place.key + u'\\') == 0) below.push_back(item.first);
    Entry* self = Find(place.key);
    if (self != nullptr && HeldWithoutDelete(*self)) return false;
    for (const std::u16string& key : below)
        if (HeldWithoutDelete(*Find(key))) return false;
    for (const std::u16string& key : below) Forget(key);
    Forget(place.key);
    return true;
}

std::vector<std::u16string> HeldFolders() {
    std::vector<std::u16string> held;
    for (const auto& item : TheVolume().entries)
        if (item.second.folder && !item.second.openers.empty()) held.push_back(item.first);
    return held;
}

bool Exists(const std::u16string& path) {
    Place place = Locate(path);
    return place.onVolume && Find(place.key) != nullptr;
}

uint64_t FileSize(const std::u16string& path) {
    Entry* entry = Find(Locate(path).key);
    return entry == nullptr ? 0 : entry->size;
}

bool OnlyZeros(const std::u16string& path) {
    Entry* entry = Find(Locate(path).key);
    return entry == nullptr || entry->onlyZeros;
}

std::map<std::u16string, uint64_t> FilesIn(const std::u16string& folder) {
    std::map<std::u16string, uint64_t> files;
    std::u16string key = Locate(folder).key;
    for (const auto& item : TheVolume().entries) {
        const Entry& entry = item.second;
        if (!entry.folder && ParentKey(item.first) == key) files[Upper(entry.name)] = entry.size;
    }
    return files;
}

const std::vector<FileWrite>& FileWrites() { return TheVolume().writes; }

uint64_t ClustersWritten() { return TheVolume().clustersWritten; }
uint64_t ClustersDropped() { return TheVolume().clustersDropped; }
void SetFreedAtCommit(bool atCommit) { TheVolume().freedAtCommit = atCommit; }
void SetCommitSettles(bool settles) { TheVolume().commitSettles = settles; }
bool CommitSettles() { return TheVolume().commitSettles; }
void LeaveBehind(const std::u16string& path, const std::u16string& formerName, bool another) {
    TheVolume().leftBehind.push_back(LeftEntry{path, formerName, another});
}
void SetTrims(bool trims) { TheVolume().trims = trims; }
const std::vector<std::u16string>& Commits() { return TheVolume().commits; }
const std::vector<std::u16string>& Trims() { return TheVolume().trimsDone; }

void SetFileWriteHook(std::function<void(const FileWrite& write)> hook) { TheVolume().writeHook = std::move(hook); }

}  // namespace fake

using namespace fake;

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod) {
    if (ShouldFail("SetFilePointer")) return INVALID_SET_FILE_POINTER;
    Handle* handle = FileHandle(file);
    if (handle == nullptr) return Fail(ERROR_INVALID_HANDLE, INVALID_SET_FILE_POINTER);
    if (distanceHigh == nullptr) return Fail(ERROR_INVALID_PARAMETER, INVALID_SET_FILE_POINTER);
    int64_t offset = int64_t((uint64_t(uint32_t(*distanceHigh)) << 32) | uint32_t(distance));
    int64_t base = moveMethod == FILE_BEGIN     ? 0
                   : moveMethod == FILE_CURRENT ? int64_t(handle->position)
                                                : -1;
    if (base < 0 || base + offset < 0) return Fail(ERROR_INVALID_PARAMETER, INVALID_SET_FILE_POINTER);
    uint64_t position = uint64_t(base + offset);
    handle->position = position;
    *distanceHigh = LONG(position >> 32);
    Succeed("SetFilePointer");
    return DWORD(position & 0xFFFFFFFFu);
}

BOOL SetEndOfFile(HANDLE file) {
    if (ShouldFail("SetEndOfFile")) return FALSE;
    Handle* handle = FileHandle(file);
    if (handle == nullptr) return Fail(ERROR_INVALID_HANDLE, FALSE);
    if (!(handle->access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED, FALSE);
    Entry* entry = FindOpened(*handle);
    if (entry == nullptr) return Fail(ERROR_ACCESS_DENIED, FALSE);
    if (!Resize(*entry, handle->position)) return Fail(ERROR_DISK_FULL, FALSE);
    Succeed("SetEndOfFile");
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
    if (ShouldFail("FlushFileBuffers")) return FALSE;
    Handle* handle = FileHandle(file);
    if (handle == nullptr) return Fail(ERROR_INVALID_HANDLE, FALSE);
    // Windows flushes only what it may write.
    if (!(handle->access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED, FALSE);
    Entry* entry = FindOpened(*handle);
    if (entry == nullptr) return Fail(ERROR_ACCESS_DENIED, FALSE);
    Volume& volume = TheVolume();
    volume.clustersWritten += ClustersTaken(*entry, entry->size) - ClustersTaken(*entry, entry->onDisk);
    entry->onDisk = entry->size;
    if (volume.figureLags) {
        volume.lagKey = handle->path;
        volume.lagClusters = ClustersTaken(*entry, entry->size);
    }
    Succeed("FlushFileBuffers");
    return TRUE;
}

// The folder's path is recorded as given; only a folder on C: names the volume.
BOOL CommitVolume(LPCWSTR folderPath) {
    if (ShouldFail("CommitVolume")) return FALSE;
    if (folderPath == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    Place place = Locate(folderPath);
    if (!place.onVolume || !IsFolder(place.key)) return Fail(ERROR_PATH_NOT_FOUND, FALSE);
    Volume& volume = TheVolume();
    volume.commits.push_back(folderPath);
    volume.freeClusters += volume.pendingFreeClusters;
    volume.pendingFreeClusters = 0;
    Succeed("CommitVolume");
    return TRUE;
}


BOOL LeftBehind(DWORD index, LPWSTR path, DWORD pathUnits, LPWSTR formerName, DWORD formerUnits, BOOL* another) {
    if (ShouldFail("LeftBehind")) return FALSE;
    if (path == nullptr || formerName == nullptr || another == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    const std::vector<LeftEntry>& left = TheVolume().leftBehind;
    if (index >= left.size()) return Fail(ERROR_NO_MORE_FILES, FALSE);
    const LeftEntry& entry = left[index];
    if (entry.path.size() >= pathUnits || entry.formerName.size() >= formerUnits)
        return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
    entry.path.copy(path, entry.path.size());
    path[entry.path.size()] = u'\0';
    entry.formerName.copy(formerName, entry.formerName.size());
    formerName[entry.formerName.size()] = u'\0';
    *another = entry.another ? TRUE : FALSE;
    Succeed("LeftBehind");
    return TRUE;
}

// The fake sets nothing aside for a small file: there is nothing to take
// ahead, and the call only checks its handle.
BOOL AllocateSmallFile(HANDLE file, uint64_t) {
    if (ShouldFail("AllocateSmallFile")) return FALSE;
    if (FileHandle(file) == nullptr) return Fail(ERROR_INVALID_HANDLE, FALSE);
    Succeed("AllocateSmallFile");
    return TRUE;
}

// A volume that trims reports every free cluster as trimmed.
BOOL TrimFreeSpace(LPCWSTR folderPath, uint64_t* trimmedBytes) {
    if (trimmedBytes != nullptr) *trimmedBytes = 0;
    if (ShouldFail("TrimFreeSpace")) return FALSE;
    if (folderPath == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    Place place = Locate(folderPath);
    if (!place.onVolume || !IsFolder(place.key)) return Fail(ERROR_PATH_NOT_FOUND, FALSE);
    Volume& volume = TheVolume();
    if (!volume.trims) return Fail(ERROR_NOT_SUPPORTED, FALSE);
    volume.trimsDone.push_back(folderPath);
    if (trimmedBytes != nullptr) *trimmedBytes = volume.freeClusters * ClusterBytes();
    Succeed("TrimFreeSpace");
    return TRUE;
}

// The fake takes folder paths as a POSIX system does, its one volume being
// the whole tree: "/Work" is C:\Work, "./Sub" and "../Other" lie below and
// beside the current directory.
BOOL IsSystemFolderPath(LPCWSTR argument) {
    if (argument == nullptr) return FALSE;
    std::u16string text(argument);
    for (const char16_t* prefix : {u"/", u"./", u"../"})
        if (text.compare(0, std::char_traits<char16_t>::length(prefix), prefix) == 0) return TRUE;
    return FALSE;
}

BOOL EnterSystemFolder(LPCWSTR path) {
    if (ShouldFail("EnterSystemFolder")) return FALSE;
    if (!IsSystemFolderPath(path)) return Fail(ERROR_PATH_NOT_FOUND, FALSE);
    std::u16string text(path);
    std::vector<std::u16string> components;
    if (text[0] != u'/') SplitInto(CurrentDirectoryPath().substr(2), components);
    SplitInto(text, components);
    std::u16string folder = u"C:";
    for (const std::u16string& component : components) folder += u"\\" + component;
    if (components.empty()) folder += u"\\";
    Place place = Locate(folder);
    if (!IsFolder(place.key)) return Fail(ERROR_PATH_NOT_FOUND, FALSE);
    SetCurrentDirectory(folder);
    Succeed("EnterSystemFolder");
    return TRUE;
}

BOOL OwnedByAnotherUser(LPCWSTR path) {
    ShouldFail("OwnedByAnotherUser");
    if (path == nullptr) return FALSE;
    Entry* entry = Find(Locate(path).key);
    return entry != nullptr && entry->anotherUsers ? TRUE : FALSE;
}

DWORD GetFileAttributesW(LPCWSTR fileName) {
    if (ShouldFail("GetFileAttributesW")) return INVALID_FILE_ATTRIBUTES;
    if (fileName == nullptr) return Fail(ERROR_INVALID_PARAMETER, INVALID_FILE_ATTRIBUTES);
    std::u16string path(fileName);
    if (HasWildcard(path)) return Fail(ERROR_INVALID_NAME, INVALID_FILE_ATTRIBUTES);
    Place place = Locate(path);
    if (!place.onVolume) return Fail(ERROR_PATH_NOT_FOUND, INVALID_FILE_ATTRIBUTES);
    Entry* entry = Find(place.key);
    if (entry == nullptr) return Fail(MissingCode(place), INVALID_FILE_ATTRIBUTES);
    // "C:\file\" names no folder.
    if (!entry->folder && place.endsInSeparator) return Fail(ERROR_PATH_NOT_FOUND, INVALID_FILE_ATTRIBUTES);
    Succeed("GetFileAttributesW");
    return entry->attributes == 0 ? FILE_ATTRIBUTE_NORMAL : entry->attributes;
}

HANDLE FindFirstFileW(LPCWSTR fileName, WIN32_FIND_DATAW* findData) {
    if (ShouldFail("FindFirstFileW")) return INVALID_HANDLE_VALUE;
    if (fileName == nullptr || findData == nullptr) return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    std::u16string path(fileName);
    size_t mark = path.find_last_of(u"\\/:");
    std::u16string folderPart = mark == std::u16string::npos ? std::u16string() : path.substr(0, mark + 1);
    std::u16string pattern = path.substr(mark == std::u16string::npos ? 0 : mark + 1);
    if (pattern.empty()) return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    if (HasWildcard(folderPart)) return Fail(ERROR_INVALID_NAME, INVALID_HANDLE_VALUE);
    Place folder = Locate(folderPart.empty() ? u"C:" : folderPart);
    if (!folder.onVolume || !IsFolder(folder.key)) return Fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);

    Handle search{};
    search.kind = HandleKind::Search;
    search.path = folder.key;
    search.nextMatch = 0;
    if (!HasWildcard(pattern)) {
        Entry* entry = Find(Locate(path).key);
        if (entry != nullptr && entry != Find(folder.key)) search.matches.push_back(FindData(*entry, entry->name));
    } else {
        std::vector<wildcard::PatternPiece> pieces = wildcard::CompilePattern(pattern);
        // Folders below the root list themselves and their parent first.
        if (folder.key != ROOT_KEY) {
            const Entry& self = *Find(folder.key);
            for (const char16_t* dots : {u".", u".."})
                if (wildcard::Matches(pieces, dots)) search.matches.push_back(FindData(self, dots));
        }
        for (const auto& item : TheVolume().entries) {
            if (ParentKey(item.first) != folder.key) continue;
            if (wildcard::Matches(pieces, item.second.name)) search.matches.push_back(FindData(item.second, item.second.name));
        }
    }
    if (search.matches.empty()) return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    *findData = search.matches[0];
    search.nextMatch = 1;
    HANDLE handle = NewHandle(search);
    Succeed("FindFirstFileW");
    return handle;
}

BOOL FindNextFileW(HANDLE search, WIN32_FIND_DATAW* findData) {
    if (ShouldFail("FindNextFileW")) return FALSE;
    Handle* handle = LookupHandle(search);
    if (handle == nullptr || handle->kind != HandleKind::Search) return Fail(ERROR_INVALID_HANDLE, FALSE);
    if (findData == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    if (handle->nextMatch >= handle->matches.size()) return Fail(ERROR_NO_MORE_FILES, FALSE);
    *findData = handle->matches[handle->nextMatch++];
    Succeed("FindNextFileW");
    return TRUE;
}

BOOL FindClose(HANDLE search) {
    if (ShouldFail("FindClose")) return FALSE;
    Handle* handle = LookupHandle(search);
    if (handle == nullptr || handle->kind != HandleKind::Search) return Fail(ERROR_INVALID_HANDLE, FALSE);
    FreeHandle(search);
    Succeed("FindClose");
    return TRUE;
}

// The fake's volume serial number; the file index is the entry's identity.
constexpr DWORD FAKE_VOLUME_SERIAL = 0x4E4D2100;

BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* information) {
    if (ShouldFail("GetFileInformationByHandle")) return FALSE;
    Handle* handle = FileHandle(file);
    if (handle == nullptr) return Fail(ERROR_INVALID_HANDLE, FALSE);
    if (information == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    // An entry replaced at the name since the open is not the handle's: the
    // fake keeps no orphans, so it answers for what it can still name.
    Entry* entry = Find(handle->path);
    *information = BY_HANDLE_FILE_INFORMATION{};
    information->dwVolumeSerialNumber = FAKE_VOLUME_SERIAL;
    information->nFileIndexHigh = static_cast<DWORD>(handle->fileId >> 32);
    information->nFileIndexLow = static_cast<DWORD>(handle->fileId & 0xFFFFFFFFu);
    if (entry != nullptr && entry->fileId == handle->fileId) {
        information->dwFileAttributes = entry->attributes == 0 ? FILE_ATTRIBUTE_NORMAL : entry->attributes;
    }
    Succeed("GetFileInformationByHandle");
    return TRUE;
}

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }

// A second handle of the same open file, counted as one more opener.
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target, DWORD, BOOL,
                     DWORD options) {
    if (target != nullptr) *target = INVALID_HANDLE_VALUE;
    if (ShouldFail("DuplicateHandle")) return FALSE;
    if (sourceProcess != GetCurrentProcess() || targetProcess != GetCurrentProcess() || target == nullptr ||
        !(options & DUPLICATE_SAME_ACCESS))
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    Handle* handle = FileHandle(source);
    if (handle == nullptr) return Fail(ERROR_INVALID_HANDLE, FALSE);
    Entry* entry = Find(handle->path);
    if (entry != nullptr && entry->fileId == handle->fileId)
        entry->openers.push_back(Opener{handle->access, handle->share});
    Handle copy = *handle;
    *target = NewHandle(copy);
    Succeed("DuplicateHandle");
    return TRUE;
}

// Only the delete disposition, and only of the entry the handle is open on.
BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS informationClass, LPVOID information,
                                DWORD bufferSize) {
    if (ShouldFail("SetFileInformationByHandle")) return FALSE;
    Handle* handle = FileHandle(file);
    if (handle == nullptr) return Fail(ERROR_INVALID_HANDLE, FALSE);
    if (informationClass != FileDispositionInfo || information == nullptr ||
        bufferSize < sizeof(FILE_DISPOSITION_INFO))
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    if (!(handle->access & DELETE)) return Fail(ERROR_ACCESS_DENIED, FALSE);
    if (!static_cast<const FILE_DISPOSITION_INFO*>(information)->DeleteFile) {
        Succeed("SetFileInformationByHandle");
        return TRUE;
    }
    Entry* entry = Find(handle->path);
    if (entry == nullptr || entry->fileId != handle->fileId) return Fail(ERROR_ACCESS_DENIED, FALSE);
    if (entry->folder || (entry->attributes & FILE_ATTRIBUTE_READONLY)) return Fail(ERROR_ACCESS_DENIED, FALSE);
    // Deleted at once: the fake keeps no file whose delete waits for its
    // last handle.
    Forget(handle->path);
    Succeed("SetFileInformationByHandle");
    return TRUE;
}

BOOL GetDiskFreeSpaceExW(LPCWSTR directoryName, PULARGE_INTEGER freeBytesAvailableToCaller,
                         PULARGE_INTEGER totalNumberOfBytes, PULARGE_INTEGER totalNumberOfFreeBytes) {
    if (ShouldFail("GetDiskFreeSpaceExW")) return FALSE;
    std::u16string path = directoryName == nullptr ? CurrentDirectoryPath() : std::u16string(directoryName);
    TheVolume().queries.push_back(path);
    Place place = Locate(path);
    if (!place.onVolume || !IsFolder(place.key)) return Fail(ERROR_PATH_NOT_FOUND, FALSE);
    const Volume& volume = TheVolume();
    uint64_t lagging = volume.figureLags ? volume.lagClusters : 0;
    uint64_t free = (volume.freeClusters + volume.phantomFreeClusters + lagging) * ClusterBytes();
    if (freeBytesAvailableToCaller != nullptr) freeBytesAvailableToCaller->QuadPart = free;
    if (totalNumberOfBytes != nullptr) totalNumberOfBytes->QuadPart = volume.totalClusters * ClusterBytes();
    if (totalNumberOfFreeBytes != nullptr) totalNumberOfFreeBytes->QuadPart = free;
    Succeed("GetDiskFreeSpaceExW");
    return TRUE;
}

BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize, LPVOID, DWORD,
                     LPDWORD bytesReturned, OVERLAPPED*) {
    if (bytesReturned != nullptr) *bytesReturned = 0;
    if (ShouldFail("DeviceIoControl")) return FALSE;
    Handle* handle = FileHandle(device);
    if (handle == nullptr) return Fail(ERROR_INVALID_HANDLE, FALSE);
    if (ioControlCode != FSCTL_SET_COMPRESSION) return Fail(ERROR_INVALID_FUNCTION, FALSE);
    if (inBuffer == nullptr || inBufferSize < sizeof(USHORT)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    // The control asks for read and write access to the file's data.
    bool reads = (handle->access & (GENERIC_READ | FILE_READ_DATA)) != 0;
    bool writes = (handle->access & (GENERIC_WRITE | FILE_WRITE_DATA)) != 0;
    if (!reads || !writes) return Fail(ERROR_ACCESS_DENIED, FALSE);
    Volume& volume = TheVolume();
    if (volume.compression == Compression::Off) return Fail(ERROR_INVALID_FUNCTION, FALSE);
    Entry* entry = Find(handle->path);
    if (entry == nullptr) return Fail(ERROR_ACCESS_DENIED, FALSE);
    bool wanted = *static_cast<const USHORT*>(inBuffer) != COMPRESSION_FORMAT_NONE;
    if (volume.compression == Compression::PerFile && entry->compressed != wanted) {
        // The data already there is converted, taking or giving clusters.
        uint64_t before = ClustersTaken(*entry, entry->size);
        entry->compressed = wanted;
        uint64_t after = ClustersTaken(*entry, entry->size);
        if (after > before && after - before > volume.freeClusters) {
            entry->compressed = !wanted;
            return Fail(ERROR_DISK_FULL, FALSE);
        }
        volume.freeClusters = volume.freeClusters + before - after;
    }
    Succeed("DeviceIoControl");
    return TRUE;
}
