#pragma once

#include <functional>
#include <memory>

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "snapshot/undosnapshot.h"
#include "writing/commandlinelimit.h"
#include "writing/readback.h"
#include "writing/writingrun.h"

class ToolRunner;
class WarmExiftools;

// The undo of the last update run, as data: which photos can be restored, the exiftool command
// lines that restore them, and the messages. Running the commands (processes per core, progress,
// "Interrompi", the per-photo verdict) is the writing engine's (writing/writingrun.h).

// A photo of the snapshot that the undo leaves alone, with the reason shown.
struct UndoSkip {
    QString path;
    QString reason;
};

struct UndoPlan {
    QList<SnapshotPhoto> photos;   // to restore, in snapshot order
    QList<SnapshotPhoto> changed;  // changed since the run: left alone unless already back
    QList<UndoSkip> skipped;       // gone, or not known exactly
};

// Sorts the snapshot's photos: a photo that is gone ("non trovata") or whose old values are not
// known exactly (its problem) is skipped; one whose size or modification time differ from the
// snapshot is only read, to tell whether it is already back (an undo cut short) or was changed
// since the run ("modificata dopo l'aggiornamento").
UndoPlan planUndo(const UndoSnapshot& snapshot);

// One exiftool command that puts back what one photo holds in one document: its arguments
// before the photo's path.
struct RestoreCommand {
    int doc = 0;
    QStringList arguments;
};

// The commands that put one photo back, one per document it was changed in, each writing in its
// document only ("-userParam lentaradoc=N", which ExactValuesConfig reads): a created directory
// deleted whole ("-XMP:all=", "-EXIF:all=" for a new EXIF block of a JPEG), every replaced tag
// written back with its "-n" value ("-IFD0:Artist#^=Fotocamera", several for a list; "#^=" keeps
// an empty value as an empty tag), every added tag deleted ("-XMP-aux:Lens="). The extended-XMP
// marker is exiftool's own to write; it is only checked.
QList<RestoreCommand> restoreCommands(const SnapshotPhoto& photo);

// The options every undo command carries, the update run's own: keep the file dates, write in
// place, ignore minor problems.
QStringList undoCommonOptions();

// One exiftool process of the undo: its whole argument list and the photos it restores, in order.
// Photos with the same restore command share it; commands are joined by "-execute", leadingOptions
// (the configuration, which exiftool takes first) come before them and the common options (plus
// extraOptions, e.g. "-efile3 LIST -progress") follow "-common_args" at the end, so each command
// lists its photos in the error list and in its progress lines as the update run's does.
struct UndoProcessRun {
    QStringList arguments;
    QStringList paths;       // each photo once, in order
    qsizetype commands = 0;  // photo commands, as many as progress lines (a photo may need two)
};

// Shares the photos over at most processes runs (about as many photos each, in order), each
// command line within limit bytes (see commandLineBytes); a run is cut further when needed.
QList<UndoProcessRun> undoRuns(const QList<SnapshotPhoto>& photos, const QString& program,
                               const QStringList& leadingOptions, const QStringList& extraOptions,
                               qsizetype limit, int processes);

// What the undo left, for the closing message and for the snapshot file.
struct UndoOutcome {
    int restored = 0;
    QList<UndoSkip> notRestored;  // skipped, failed or interrupted, each with its reason
};

QString undoMenuText();  // "Annulla l'ultimo aggiornamento"
// The command's text while it is off for a reason: "... (non disponibile: <why>)".
QString undoUnavailableMenuText(const QString& why);
QString undoConfirmationTitle();           // "ATTENZIONE"
QString undoConfirmationText(int photos);  // "N foto torneranno come prima ... Confermi?"
QString changedSinceRunReason();           // "modificata dopo l'aggiornamento"
QString missingPhotoReason();              // "non trovata"
// How many photos were restored, then the first 20 others with their reasons (undoDetails() has
// every one).
QString undoClosingMessage(const UndoOutcome& outcome);
QString undoDetails(const UndoOutcome& outcome);

// The snapshot to keep after an undo: the photos not restored for a reason that may pass (failed,
// interrupted, read back unlike the record), those the undo wrote stamped as they are now, so a
// later undo tries them again; nothing (remove the file) after a full undo or when only changed
// photos remain.
UndoSnapshot remainingSnapshot(const UndoSnapshot& snapshot, const QStringList& restoredPaths,
                               const QStringList& retriedPaths = {});

// What the window shows after an undo.
struct UndoResult {
    enum class Kind {
        Finished,       // exiftool ran (or had nothing it could restore): message tells the rest
        Cancelled,      // the user said No: nothing changes
        NothingToUndo,  // no snapshot file
        Unreadable,     // the snapshot file cannot be read: message says why, nothing was undone
        NotStarted,     // no exiftool could start: message is the reason, nothing was undone
    };

    Kind kind = Kind::Finished;
    UndoOutcome outcome;
    QStringList restored;  // the photos put back, in snapshot order
    QString message;
    QString details;  // every photo not restored with its reason; empty when all were
    // What was done with the temporary files exiftool left beside photos: "<photo>: <what>".
    QStringList notes;
};

// The undo of the last update run, as a plan on the writing engine: the snapshot file read and
// planned, then exiftool over the photos that can be restored, several processes at once, each
// with its "-efile3" list and "-progress" lines; a photo its list names, or that its process
// stopped before, is not restored. A temporary file an exiftool left beside a photo is settled as
// after an update run (runrecovery.h): a photo whose copy-back was cut is replaced whole by the
// complete temporary file. Then one exiftool reads back every photo written and every one changed
// since the run (undocheck.h): a photo is restored when it reads as recorded and exiftool dropped
// none of its values. The snapshot keeps what is left to undo (removed when nothing is) and
// result() carries undoClosingMessage(), with the temporary files' notes.
class UndoRun : public QObject {
    Q_OBJECT
  public:
    using Confirm = std::function<bool(const QString& title, const QString& text)>;

    UndoRun(ToolRunner& runner, QString snapshotFile,
            qsizetype commandLineLimit = systemCommandLineLimit(), int processes = 1,
            QObject* parent = nullptr);
    ~UndoRun() override;

    static QString progressText(int done, int total);  // "Annullamento in corso: 3 di 9 foto"
    static QString nothingToUndoMessage();

    // The exiftools kept running between runs (see UpdateRun::setWriters).
    void setWriters(WarmExiftools* writers) { writers_ = writers; }
    // Reads the snapshot and asks confirm with the number of photos to restore (not when none
    // can be), then starts and returns at once; finished() comes in every case, queued.
    void confirmAndStart(const Confirm& confirm);
    // "Interrompi": every exiftool is interrupted; the photos not reached stay as they are.
    void cancel();

    // How many photo commands the undo runs (a photo changed in two documents takes two), once
    // confirmAndStart has read the snapshot: the progress counts up to it.
    int total() const { return total_; }
    bool running() const { return running_; }
    const UndoResult& result() const { return result_; }

  signals:
    void progress(int done, int total);
    void finished();

  private:
    struct Run;
    WritingPlan writingPlan(Run& run);
    void written();
    void check();
    void concludeCheck(const QByteArray& output);
    void conclude(UndoResult result);
    void finishWith(UndoResult result);

    ToolRunner& runner_;
    QString snapshotFile_;
    WarmExiftools* writers_ = nullptr;
    qsizetype commandLineLimit_;
    int processes_;
    int total_ = 0;
    bool running_ = false;
    UndoResult result_;
    std::unique_ptr<Run> run_;
};
