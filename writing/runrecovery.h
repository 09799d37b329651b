#pragma once

#include <functional>
#include <optional>

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "tools/toolrunner.h"
#include "writing/exiftoolreport.h"
#include "writing/filestamp.h"
#include "writing/readback.h"

// Making every photo whole again after exiftool died in the middle of an update run, and judging
// by what they hold the photos whose outcome exiftool's account leaves in doubt.
//
// With "-overwrite_original_in_place" exiftool writes the new photo to "<photo>_exiftool_tmp",
// copies it back over the photo, restores the photo's time ("-P") and deletes the temporary
// file. Killed while writing the temporary file, it leaves the photo untouched and the temporary
// file cut short; killed during the copy-back, the photo partly overwritten (the tail of the old
// bytes) and the complete new photo in the temporary file. A temporary file left there blocks
// every later write of that photo.
//
// The update run uses it so:
//   RunRecord before = RunRecord::take(paths);              // before any exiftool starts
//   ... the exiftools run; each gives its verdicts through judgeExiftoolRun() ...
//   // inDoubt: the photos of the exiftools that crashed or were killed, and the photo under way
//   // of each one interrupted
//   AfterRun after = AfterRun::find(before, paths, inDoubt);
//   after.readBack(runner, expected, context, [](readings) {   // ONE exiftool, standard output
//       Settlement s = after.settle(readings, expected, verdicts);  // files renamed or removed
//       here
//   });
//   s.verdicts: the final verdict of every photo; s.notes: the lines to add to the report.

// "<photo>_exiftool_tmp": where exiftool writes a photo's new bytes before copying them back.
QString exiftoolTempPath(const QString& photo);

// One photo as it was before the run started.
struct PhotoRecord {
    FileStamp photo;
    bool tempBefore = false;  // a temporary file was there already: it is not the run's
};

// The photos of a run as they were before it started.
struct RunRecord {
    QHash<QString, PhotoRecord> photos;
    static RunRecord take(const QStringList& paths);
};

// What the temporary file and the photo show after the run, for one photo that has one beside it.
struct LeftoverEvidence {
    PhotoRecord before;
    FileStamp photoNow;
    bool sameBytes = false;            // the photo holds exactly the temporary file's bytes
    std::optional<bool> tempComplete;  // exiftool read it whole (none: not read)
};

enum class RecoveryAction {
    None,              // no temporary file
    RemoveTemp,        // photo untouched since the run started: the write never reached it
    RemoveCopiedTemp,  // copy-back finished, only the deletion was missed: the photo is written
    RestoreFromTemp,   // copy-back cut: the complete temporary file replaces the damaged photo
    LeaveBoth,         // the evidence does not settle it: neither file is touched, both are named
    LeaveForeign,      // the temporary file was there before the run: not ours, it is named
};

// Decides by evidence only: the photo untouched (same length and time as before the run, and not
// already the temporary file's bytes) loses the run's temporary file; a photo that changed is
// replaced only by a temporary file exiftool read whole; anything else is left as it is.
RecoveryAction decideRecovery(const LeftoverEvidence& evidence);

// What applying an action settles about the photo.
struct RecoveryOutcome {
    std::optional<bool> written;  // none: the temporary files say nothing about it
    QString text;                 // what to report about it; empty when there is nothing to say
};

// Applies an action to the photo and its temporary file. A restore renames the temporary file
// over the photo in the same folder after giving it the photo's permissions and its time from
// before the run (as "-P" would), so the photo is never missing nor half written. before is the
// photo's record from before the run. Quick and synchronous.
RecoveryOutcome applyRecovery(const QString& photo, RecoveryAction action,
                              const PhotoRecord& before);

// The final account of the photos of one run.
struct Settlement {
    QList<PhotoVerdict> verdicts;  // one per path given to find(), in that order
    // "<photo>: <text>" for each temporary file acted on or left with something to say.
    QStringList notes;
};

// The lines for the closing message: "File temporanei di exiftool:" and a "- " line per note.
QString temporaryFilesNote(const QStringList& notes);

// What is left to check once every exiftool of the run has ended.
class AfterRun {
  public:
    // paths: every photo of the run, in order. inDoubt: those exiftool's account leaves in doubt,
    // to be read back. Finds the temporary files beside every photo.
    static AfterRun find(const RunRecord& before, const QStringList& paths,
                         const QStringList& inDoubt);

    // The photos to read back, then the temporary files to check; empty when nothing is left.
    QStringList filesToRead() const;
    // The one exiftool run over filesToRead() (see readbackArguments()).
    QStringList arguments(const QList<ExpectedTag>& expected) const {
        return readbackArguments(expected, filesToRead());
    }

    // Acts on each temporary file (see decideRecovery(), applyRecovery()) and gives each photo
    // its final verdict: runVerdicts, one per path, are what exiftool's own account said; the
    // photos read back are judged by what they hold instead, and a temporary file's outcome
    // overrides both.
    Settlement settle(const QHash<QString, FileReading>& readings,
                      const QList<ExpectedTag>& expected,
                      const QList<PhotoVerdict>& runVerdicts) const;

    // Runs the one exiftool over filesToRead() (arguments(expected)), its standard output alone
    // read, and gives settle its readings (parseReadback()) once it has ended, within context.
    // With nothing to read, or an exiftool that cannot start, settle gets none at once: the
    // photos in doubt then count as not written, and no temporary file as complete. Returns the
    // exiftool under way, for the run to stop; none when settle was called at once (which may
    // have ended the run that holds this object).
    using Settle = std::function<void(const QHash<QString, FileReading>&)>;
    QPointer<ToolJob> readBack(ToolRunner& runner, const QList<ExpectedTag>& expected,
                               QObject* context, const Settle& settle) const;

    const QStringList& leftovers() const { return leftovers_; }  // photos with a temp file

  private:
    RunRecord before_;
    QStringList paths_;
    QStringList inDoubt_;
    QStringList leftovers_;
};
