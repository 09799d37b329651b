#pragma once

#include <functional>
#include <memory>
#include <utility>

#include <QList>
#include <QObject>
#include <QString>

#include "metadata/updaterequest.h"
#include "tools/runfiles.h"
#include "tools/toolrunner.h"
#include "writing/commandlinelimit.h"
#include "writing/readback.h"
#include "writing/writingrun.h"

class WarmExiftools;

// A ticked photo that was not written, with exiftool's reason (or ours when exiftool gave none).
struct PhotoFailure {
    int line = -1;  // index in the photo list
    QString name;
    QString reason;
};

// What the window applies after a run: untick the written lines, leave the failed ones ticked,
// then show the message.
struct UpdateResult {
    enum class Kind {
        Finished,       // exiftool ran: apply written and failures
        Cancelled,      // the user said No: nothing changes
        NothingTicked,  // exiftool was not started: nothing changes
        NotStarted,     // no exiftool could start: message is the reason, nothing was written
    };

    Kind kind = Kind::Finished;
    QList<int> written;            // list indexes, in list order
    QList<PhotoFailure> failures;  // in list order
    int runs = 0;                  // exiftool runs started
    QString message;
    QString details;      // every photo not written with its reason; empty when all were written
    QString notUndoable;  // why the run cannot be undone at all; empty when it can

    bool allWritten() const { return failures.isEmpty(); }
};

// The update run: exiftool writes the lens values, and on request the author and rights, into
// every ticked photo in place, several processes at once, beside the window. The window's handler
// asks for confirmation, starts the run and, once finished() comes, applies result() and shows
// its message.
class UpdateRun : public QObject {
    Q_OBJECT
  public:
    // Asked with a title and a text; true only for Yes.
    using Confirm = std::function<bool(const QString& title, const QString& text)>;

    // commandLineLimit: the most bytes one exiftool command line may take; more photos than fit
    // are shared out over several runs. processes: how many exiftool processes share the photos,
    // working at the same time (exiftool uses one processor core).
    explicit UpdateRun(ToolRunner& runner, qsizetype commandLineLimit = systemCommandLineLimit(),
                       int processes = defaultProcesses(), QObject* parent = nullptr);
    ~UpdateRun() override;

    static int defaultProcesses();                     // the machine's processor cores, at least 1
    static QString progressText(int done, int total);  // "Aggiornamento dei metadati: 3 di 9 foto"

    static int tickedCount(const UpdateRequest& request);
    static QString confirmationTitle();                // "ATTENZIONE"
    static QString confirmationText(int tickedCount);  // "3 foto saranno aggiornate. Confermi?"
    static QString cancelledMessage();                 // "Operazione annullata."
    static QString doneMessage();                      // "Operazione conclusa."
    static QString nothingTickedMessage();             // when no photo is ticked

    // Starts exiftool over the ticked photos and returns at once; progress() tells how many of
    // them exiftool is done with, finished() that every photo has its verdict in result(). With
    // none ticked exiftool is not started (and finished() comes all the same). When no exiftool
    // could start at all, the result is NotStarted with the reason: nothing was written. A later
    // run that cannot start counts as the failure of its own photos.
    void start(const UpdateRequest& request);
    // Where the run keeps what it changed, for the undo (undoSnapshotPath()); empty, the default:
    // no snapshot. With a file, each exiftool also prints the old values ("-v4"), and once every
    // photo has its verdict the snapshot of the photos written replaces the file; a run that
    // wrote none leaves it as it was. A file that cannot be written is told in the message.
    void setSnapshotFile(const QString& path) { snapshotFile_ = path; }
    // The exiftools kept running between runs to write with (started with the snapshot's
    // configuration); none, the default: an exiftool started for each share of the photos.
    void setWriters(WarmExiftools* writers) { writers_ = writers; }
    // Asks first, with the number of photos actually ticked, then starts. With none ticked it
    // does not ask; after No the result is Cancelled.
    void confirmAndStart(const UpdateRequest& request, const Confirm& confirm);
    // "Interrompi": every exiftool is interrupted; the photos it had not reached stay unwritten.
    void cancel();

    bool running() const { return running_; }
    const UpdateResult& result() const { return result_; }

  signals:
    void progress(int done, int total);
    void finished();

  private:
    struct Run;
    WritingPlan writingPlan(Run& run, const QList<qint64>& work);
    void conclude();
    void finishWith(UpdateResult result);
    void notStarted(const QString& reason);
    QString missingAccountFiles(const Run& r) const;
    struct SnapshotNote {
        QStringList lines;    // for the message
        QStringList details;  // every photo
        QString notUndoable;  // why no photo of the run can be undone
    };
    SnapshotNote keepSnapshot(const QList<PhotoVerdict>& verdicts);

    ToolRunner& runner_;
    qsizetype commandLineLimit_;
    int processes_;
    QString snapshotFile_;
    WarmExiftools* writers_ = nullptr;
    bool running_ = false;
    UpdateResult result_;
    std::unique_ptr<Run> run_;
};

// The Italian report of the photos that were not written, out of total ticked: how many, then
// one line per photo with its reason, the first maxListed of them, then how many more.
QString failureReport(int total, const QList<PhotoFailure>& failures, int maxListed = 20);

// Every photo that was not written, one line each: its name, then its reason.
QString failureDetails(const QList<PhotoFailure>& failures);
