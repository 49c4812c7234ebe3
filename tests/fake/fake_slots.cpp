// Folders as FAT and exFAT keep them: each folder a row of entry slots, a
// cluster of them at a time. A new name takes the first run of free slots
// long enough for it, a deleted one leaves its name in its slots until a new
// entry takes any of them, and a folder with no such run grows by the
// clusters it needs at its end, or the file is not created.
#include <algorithm>
#include <map>

#include "fake_internal.h"
#include "unicode_upper.h"

namespace fake {
namespace {

constexpr size_t FAT_UNITS_PER_SLOT = 13;
constexpr size_t EXFAT_UNITS_PER_SLOT = 15;
constexpr size_t EXFAT_SET_SLOTS = 2;  // the file entry and its stream entry
constexpr size_t SHORT_BASE_UNITS = 8;
constexpr size_t SHORT_EXTENSION_UNITS = 3;

struct Slot {
    std::u16string name;  // in upper case; empty: never used
    bool live;
};

struct Slots {
    DWORD kind = FOLDER_ENTRIES_OTHER;
    uint32_t perCluster = 0;
    std::map<std::u16string, std::vector<Slot>> folders;  // by folder key
};

Slots& TheSlots() {
    static Slots slots;
    return slots;
}

std::u16string Upper(const std::u16string& text) {
    std::u16string upper = text;
    for (char16_t& unit : upper) unit = UnicodeSimpleUpper(unit);
    return upper;
}

// A name FAT keeps in its short entry alone: 8.3, in upper case.
bool ShortForm(const std::u16string& name) {
    size_t dot = name.find(u'.');
    size_t base = dot == std::u16string::npos ? name.size() : dot;
    size_t extension = dot == std::u16string::npos ? 0 : name.size() - dot - 1;
    if (base == 0 || base > SHORT_BASE_UNITS || extension > SHORT_EXTENSION_UNITS) return false;
    if (dot != std::u16string::npos && name.find(u'.', dot + 1) != std::u16string::npos) return false;
    return name == Upper(name);
}

size_t SlotsFor(const std::u16string& name) {
    if (TheSlots().kind == FOLDER_ENTRIES_EXFAT)
        return EXFAT_SET_SLOTS + (name.size() + EXFAT_UNITS_PER_SLOT - 1) / EXFAT_UNITS_PER_SLOT;
    if (ShortForm(name)) return 1;
    return 1 + (name.size() + FAT_UNITS_PER_SLOT - 1) / FAT_UNITS_PER_SLOT;
}

std::vector<Slot>& FolderSlots(const std::u16string& folderKey) {
    std::vector<Slot>& slots = TheSlots().folders[folderKey];
    if (slots.empty()) slots.resize(TheSlots().perCluster, Slot{u"", false});
    return slots;
}

// Puts the name in the first free run; false where the folder would have to
// grow by more clusters than `freeClusters` holds.
bool Place(std::vector<Slot>& slots, const std::u16string& name, bool live, uint64_t& freeClusters) {
    size_t needed = SlotsFor(name);
    size_t run = 0;
    size_t at = 0;
    for (; at < slots.size() && run < needed; ++at) run = slots[at].live ? 0 : run + 1;
    if (run < needed) {
        uint32_t per = TheSlots().perCluster;
        uint64_t clusters = (needed - run + per - 1) / per;
        if (clusters > freeClusters) return false;
        freeClusters -= clusters;
        slots.resize(slots.size() + clusters * per, Slot{u"", false});
        at = slots.size() - clusters * per + (needed - run);
    }
    for (size_t i = at - needed; i < at; ++i) slots[i] = Slot{Upper(name), live};
    return true;
}

}  // namespace

void ResetSlots() { TheSlots() = Slots{}; }

bool TakeFolderSlots(const std::u16string& folderKey, const std::u16string& name, uint64_t& freeClusters) {
    if (TheSlots().kind == FOLDER_ENTRIES_OTHER) return true;
    return Place(FolderSlots(folderKey), name, true, freeClusters);
}

void FreeFolderSlots(const std::u16string& folderKey, const std::u16string& name) {
    if (TheSlots().kind == FOLDER_ENTRIES_OTHER) return;
    std::u16string upper = Upper(name);
    for (Slot& slot : FolderSlots(folderKey))
        if (slot.live && slot.name == upper) slot.live = false;
}

void SetFolderSlots(DWORD kind, uint32_t slotsPerCluster) {
    TheSlots().kind = kind;
    TheSlots().perCluster = slotsPerCluster;
}

void AddSlotEntry(const std::u16string& folder, const std::u16string& name) {
    uint64_t plenty = UINT64_MAX;
    Place(FolderSlots(Upper(folder)), name, true, plenty);
}

void DeleteSlotEntry(const std::u16string& folder, const std::u16string& name) {
    FreeFolderSlots(Upper(folder), name);
}

std::vector<std::u16string> DeletedNames(const std::u16string& folder) {
    std::vector<std::u16string> names;
    for (const Slot& slot : FolderSlots(Upper(folder)))
        if (!slot.live && !slot.name.empty() && std::find(names.begin(), names.end(), slot.name) == names.end())
            names.push_back(slot.name);
    return names;
}

size_t FolderSlotCount(const std::u16string& folder) { return FolderSlots(Upper(folder)).size(); }

}  // namespace fake

DWORD FolderEntryKind(LPCWSTR folderPath) {
    if (fake::ShouldFail("FolderEntryKind")) return FOLDER_ENTRIES_OTHER;
    if (folderPath == nullptr) return fake::Fail(ERROR_INVALID_PARAMETER, FOLDER_ENTRIES_OTHER);
    fake::Succeed("FolderEntryKind");
    return fake::TheSlots().kind;
}
