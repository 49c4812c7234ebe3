// Putting a work file's data on the disk before it is closed.
//
// A write only hands the zeros to the system's cache. Until the system writes
// them out, the clusters of the work file still hold what the deleted files
// left there; and a file deleted while its data is cached (as the restore
// deletes every work file) loses that data unwritten, on Windows and on file
// systems that allocate late (ext4, XFS, btrfs) alike. So every work file is
// flushed once its writes are done. This also makes the free space the volume
// reports after the file true: btrfs counts cached data only once it is out.
#include "files/file_table.h"

bool FlushFile(FileNumber number) {
    WorkFileRef file = {};
    // A number that is not open (a failed open) has nothing to flush, as it
    // has nothing to close; a device or a pipe keeps nothing on a disk, and
    // flushing a pipe would wait for its reader.
    if (!LookUpDiskFile(number, file)) return true;
    return FlushWorkFile(file) == Fault::None;
}
