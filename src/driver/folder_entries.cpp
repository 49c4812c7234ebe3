// The folder-entry phase: on FAT and exFAT, the target folder's deleted
// entries overwritten with the names of the run's own.
//
// These file systems keep a deleted file's entry in its folder, marked free,
// with its name still readable ("letter-to-lawyer.docx"), until a new entry
// takes those slots. The fill writes clusters only, so in a folder that
// lives on, the names stay. A new entry takes the first run of free slots
// its name needs (measured: exfat-fuse, and Linux's drivers, search from the
// folder's start), so the phase makes names of its own from the longest the
// file system allows down to the shortest, each length until the folder has
// no run left for it, and then deletes them all: a free slot of the folder
// then holds a name of the run's. A name as long as a long deleted one takes
// as many slots as it did (21 on FAT for 255 units, 19 on exFAT); shorter
// runs take the shorter names, down to one slot on FAT (the 8.3 name of a
// work file) and three on exFAT. The names end like every work file, so that
// one left by a run cut off here stops the next run as work files do.
//
// The folder must not grow for them: a folder's clusters stay with it once
// taken. After a full fill no cluster is free, so a name without a run in
// the folder is refused; where one was free, the phase sees the free space
// fall, deletes that name and ends.
#include <algorithm>
#include <vector>

#include "driver/phases.h"
#include "driver/wipe.h"
#include "driver/work_files.h"
#include "platform/volume.h"
#include "text/number.h"

namespace {

// The longest name FAT's long names and exFAT hold, in UTF-16 units.
constexpr int64_t LONGEST_NAME_UNITS = 255;
// A name is a number of eight digits, filler, and the work files' ending.
const ByteText NAME_END = ".NM!";
constexpr int64_t NUMBER_UNITS = 8;
constexpr int64_t SHORTEST_NAME_UNITS = NUMBER_UNITS + 4;
// The last number eight digits hold.
constexpr int64_t LAST_NAME_NUMBER = 99999999;

// How many units of a long name each slot holds, and the slots every name
// takes besides: FAT's short entry; exFAT's file and stream entries.
struct SlotLayout {
    int64_t unitsPerSlot;
    int64_t fixedSlots;
};
constexpr SlotLayout FAT_SLOTS = {13, 1};
constexpr SlotLayout EXFAT_SLOTS = {15, 2};
constexpr int64_t SlotsTaken(const SlotLayout& layout, int64_t units) {
    return layout.fixedSlots + (units + layout.unitsPerSlot - 1) / layout.unitsPerSlot;
}
static_assert(SlotsTaken(FAT_SLOTS, LONGEST_NAME_UNITS) == 21, "a 255-unit name takes 21 slots on FAT");
static_assert(SlotsTaken(EXFAT_SLOTS, LONGEST_NAME_UNITS) == 19, "a 255-unit name takes 19 on exFAT");

// The name lengths to make, longest first: for each count of slots the
// longest name that takes no more, as far as `longest` allows. On FAT the
// last is a work file's own 8.3 name, one slot.
std::vector<int64_t> NameLengths(const SlotLayout& layout, int64_t longest, bool shortEntry) {
    std::vector<int64_t> lengths;
    for (int64_t slots = SlotsTaken(layout, longest); slots > layout.fixedSlots; --slots) {
        int64_t units = std::min(longest, (slots - layout.fixedSlots) * layout.unitsPerSlot);
        // A long name shorter than the shortest name of ours takes its slots
        // as the shortest does.
        units = std::max(units, SHORTEST_NAME_UNITS + (shortEntry ? 1 : 0));
        if (units > longest) break;
        if (lengths.empty() || lengths.back() != units) lengths.push_back(units);
    }
    if (shortEntry) lengths.push_back(SHORTEST_NAME_UNITS);
    return lengths;
}

ByteText EntryName(const Target& target, int64_t number, int64_t units) {
    ByteText filler(static_cast<size_t>(units - SHORTEST_NAME_UNITS), '0');
    return target.folder + FormatNumber(ToExtended(number), "00000000") + filler + NAME_END;
}

// What became of one new entry.
enum class Made { Kept, Refused, NameTaken, FolderGrew };

Made MakeEntry(const RunState& run, const ByteText& name, std::vector<ByteText>& made) {
    int64_t freeBefore = DiskFreeBytes(run.target);
    FileNumber file = NextFileNumber();
    OpenOutcome opened = OpenForOutput(name, file);
    if (opened == OPEN_NAME_TAKEN) return Made::NameTaken;
    if (opened != OPEN_DONE) return Made::Refused;
    CloseFile(file);
    made.push_back(name);
    int64_t freeAfter = DiskFreeBytes(run.target);
    bool grew = freeBefore == VOLUME_QUERY_FAILED || freeAfter == VOLUME_QUERY_FAILED || freeAfter < freeBefore;
    return grew ? Made::FolderGrew : Made::Kept;
}

// Deletes the entries, newest first; those that found no room once more
// after the others. The names of those still there go to the outcome.
void DeleteEntries(RunState& run, const std::vector<ByteText>& made) {
    std::vector<ByteText> waiting;
    for (auto name = made.rbegin(); name != made.rend(); ++name) {
        OwnFileOutcome outcome = DeleteOwnFile(*name);
        if (outcome == OWN_FILE_NO_ROOM) waiting.push_back(*name);
        if (outcome == OWN_FILE_LEFT) run.outcome.undeletedEntries.push_back(*name);
    }
    for (const ByteText& name : waiting) {
        OwnFileOutcome outcome = DeleteOwnFile(name);
        if (outcome == OWN_FILE_LEFT || outcome == OWN_FILE_NO_ROOM) run.outcome.undeletedEntries.push_back(name);
    }
}

}  // namespace

Interruption OverwriteDeletedEntries(RunState& run) {
    if (!FreeSpaceWiped(run.outcome)) return Interruption::None;
    FolderEntries entries = ReadFolderEntries(run.target.held);
    if (entries.keeping == EntryKeeping::Other) return Interruption::None;
    int64_t longest = std::min(LONGEST_NAME_UNITS, entries.longestNameUnits);
    if (longest < SHORTEST_NAME_UNITS) return Interruption::None;
    bool fat = entries.keeping == EntryKeeping::Fat;
    std::vector<int64_t> lengths = NameLengths(fat ? FAT_SLOTS : EXFAT_SLOTS, longest, fat);

    std::vector<ByteText> made;
    Interruption interruption = Interruption::None;
    int64_t number = run.workFiles.count;
    bool done = false;
    for (size_t i = 0; i < lengths.size() && !done; ++i) {
        // Each length until the folder has no run of slots left for it.
        while (!done && number < LAST_NAME_NUMBER) {
            number += 1;
            ByteText name = EntryName(run.target, number, lengths[i]);
            Made outcome = MakeEntry(run, name, made);
            if (outcome == Made::Refused) break;
            // As in the fill: another program may be waiting for the wipe
            // at the name, and the run ends with its own files.
            if (outcome == Made::NameTaken) run.outcome.takenFile = name;
            interruption = PollInterruption();
            done = outcome != Made::Kept || interruption != Interruption::None;
        }
    }
    DeleteEntries(run, made);
    return interruption;
}
