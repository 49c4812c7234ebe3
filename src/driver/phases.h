// The phases of a run, in the order the main routine calls them, and the
// lines more than one of them writes.
#pragma once

#include <cstdint>

#include "driver/interruption.h"
#include "driver/run_state.h"
#include "files/files.h"
#include "text/text.h"

// The first phase of the run: the argument, the target and the checks. False
// when the run ends here, with run.outcome.refusal set.
bool ResolveTarget(RunState& run);
// The volume's size and free space before the fill. False, with the reason
// printed and run.outcome.refusal set, when the system cannot tell them.
bool MeasureVolume(RunState& run);
// Fills the free space, then, on a full volume, the free file records; tells
// what stopped them early, if anything did. Every work file is closed when it
// returns.
Interruption FillFreeSpace(RunState& run);
// Small work files in the free file records of a full volume, with room
// given back from `lastFile`, the fill's last work file, still open; tells
// what stopped them early, if anything did.
Interruption FillFreeRecords(RunState& run, FileNumber lastFile);
// On FAT and exFAT, after a full fill: names of the run's own in every
// free slot of the target folder, deleted again, so that no deleted file's
// name stays there; tells what stopped it early, if anything did.
Interruption OverwriteDeletedEntries(RunState& run);
void RestoreFreeSpace(RunState& run, Interruption interruption);
// Has the target's file system count the deleted work files' space as free.
CommitResult CommitFreedSpace(const RunState& run);
// Trims the target's free space where the system lets us, with a line for it.
void TrimAfterWipe(const RunState& run);
// The lines of what went wrong, after every other line.
void ReportFailures(const RunState& run);
// The exit code that tells the worst of what happened.
int32_t ExitCode(const Outcome& outcome);

// The line of the free space the volume reports, after each work file and
// once more at the end.
void WriteFreeSpaceLine(int64_t freeBytes);
// The line that says which figure of the volume could not be read.
void WriteQueryFailure(const RunState& run, const ByteText& figure);
