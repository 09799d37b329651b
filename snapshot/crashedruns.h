#pragma once

#include <QString>
#include <QStringList>

// An update run keeps its undo snapshot once every exiftool has ended. Should the program die
// before that (killed, crashed), the verbose logs of the run's exiftools stay in the temporary
// directory: each tells of every photo whose new bytes were written, before they replaced the
// old ones, and its first line names the snapshot file of the run (exactvalues.h). An exiftool
// whose program has died ends at the latest when it next writes to its closed output (the next
// photo's progress line); it holds its log locked until it ends, so a log still locked is not
// complete yet.

// What became of the runs whose program died.
struct CrashedRunsOutcome {
    QStringList failures;  // why a snapshot could not be kept, one message each
    bool pending = false;  // a run's exiftools still write: its logs wait for a later call
};

// Keeps, for each snapshot file named by the logs in dir of programs that died, the snapshot of
// the last run: every photo its logs tell of whole, stamped as it is now, in place of the file
// (a run that told of no photo leaves it). The logs of earlier runs are removed, those of the last
// run once kept, so that a later call never puts an older run back. A last run whose exiftools
// still hold a log is left for a later call, with its logs.
CrashedRunsOutcome keepSnapshotsOfCrashedRuns(const QString& dir);
