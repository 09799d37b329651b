#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "metadata/undosnapshot.h"

// The undo of the last update run, as data: which photos can be restored, the exiftool command
// lines that restore them, and the messages. Running the commands (processes per core, progress,
// "Interrompi", the per-photo verdict through judgeExiftoolRun) is the update run's machinery.

// A photo of the snapshot that the undo leaves alone, with the reason shown.
struct UndoSkip {
    QString path;
    QString reason;
};

struct UndoPlan {
    QList<SnapshotPhoto> photos;  // to restore, in snapshot order
    QList<UndoSkip> skipped;      // changed since the run, or not known exactly
};

// Sorts the snapshot's photos: a photo whose size or modification time differ from the snapshot
// ("modificata dopo l'aggiornamento", also when it is gone) or whose old values are not known
// exactly (its problem) is skipped.
UndoPlan planUndo(const UndoSnapshot& snapshot);

// exiftool's arguments that put one photo back, before its path: a created directory deleted
// whole ("-XMP:all=", "-EXIF:all=" for a new EXIF block of a JPEG, "-ExifIFD:all="), every
// replaced tag written back with its raw value ("-IFD0:Artist#=Fotocamera", several for a list),
// every added tag deleted ("-XMP-aux:Lens=").
QStringList restoreArguments(const SnapshotPhoto& photo);

// The options every undo command carries, the update run's own: keep the file dates, write in
// place, ignore minor problems.
QStringList undoCommonOptions();

// One exiftool process of the undo: its whole argument list and the photos it restores, in order.
// Photos with the same restore arguments share one command; commands are joined by "-execute",
// and the common options (plus extraOptions, e.g. "-efile3 LIST -progress") follow
// "-common_args" at the end, so each command lists its photos in the error list and in its
// progress lines as the update run's does.
struct UndoProcessRun {
    QStringList arguments;
    QStringList paths;
};

// Shares the photos over at most processes runs (about as many photos each, in order), each
// command line within limit bytes (see commandLineBytes); a run is cut further when needed.
QList<UndoProcessRun> undoRuns(const QList<SnapshotPhoto>& photos, const QString& program,
                               const QStringList& extraOptions, qsizetype limit, int processes);

// What the undo left, for the closing message and for the snapshot file.
struct UndoOutcome {
    int restored = 0;
    QList<UndoSkip> notRestored;  // skipped, failed or interrupted, each with its reason
};

QString undoMenuText();                    // "Annulla l'ultimo aggiornamento"
QString undoConfirmationTitle();           // "ATTENZIONE"
QString undoConfirmationText(int photos);  // "N foto torneranno come prima ... Confermi?"
QString changedSinceRunReason();           // "modificata dopo l'aggiornamento"
// How many photos were restored, then every other one with its reason.
QString undoClosingMessage(const UndoOutcome& outcome);

// The snapshot to keep after an undo: the photos not restored for a reason that may pass (failed,
// interrupted); nothing (remove the file) after a full undo or when only changed photos remain.
UndoSnapshot remainingSnapshot(const UndoSnapshot& snapshot, const QStringList& restoredPaths);
