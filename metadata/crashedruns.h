#pragma once

#include <QString>
#include <QStringList>

// An update run keeps its undo snapshot once every exiftool has ended. Should the program die
// before that (killed, crashed), the verbose logs of the run's exiftools stay in the temporary
// directory: each is flushed as soon as a photo's new bytes are written, before they replace the
// old ones, and its first line names the snapshot file of the run (exactvalues.h). An exiftool
// whose program has died ends at the latest when it next writes to its closed output (the next
// photo's progress line), so the logs tell of every photo the run wrote, and at most one more
// per exiftool that was cut short before its copy-back; undoing that one writes back the values
// it still holds, which changes nothing.

// Keeps the snapshot of every such run whose logs are in dir, oldest first so that the last run's
// is the one left: every photo its logs tell of, stamped as it is now, in place of the snapshot
// before (a run that told of no photo leaves that one). The logs are removed, kept or not, so
// that a later start never puts an older run back. Returns why a snapshot could not be kept, one
// message each.
QStringList keepSnapshotsOfCrashedRuns(const QString& dir);
