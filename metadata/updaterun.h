#pragma once

#include <functional>
#include <utility>

#include <QList>
#include <QString>

#include "metadata/commandlinelimit.h"
#include "metadata/updaterequest.h"
#include "tools/toolrunner.h"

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
    };

    Kind kind = Kind::Finished;
    QList<int> written;            // list indexes, in list order
    QList<PhotoFailure> failures;  // in list order
    int runs = 0;                  // exiftool runs started
    QString message;
    QString details;  // every photo not written with its reason; empty when all were written

    bool allWritten() const { return failures.isEmpty(); }
};

// The options, after the others and before the photos, that have exiftool list every photo it
// did not write in listFile and report each photo it starts on; and the name pattern of that
// file, as long as the names made from it.
QStringList errorListOptions(const QString& listFile);
QString errorListTemplate();

// The update run: exiftool writes the lens values, and on request the author and rights, into
// every ticked photo in place. The window's handler calls confirmAndRun() with its confirmation
// dialog, applies the result and shows its message.
class UpdateRun {
  public:
    // Asked with a title and a text; true only for Yes.
    using Confirm = std::function<bool(const QString& title, const QString& text)>;
    // Told how many of the ticked photos exiftool is done with, as that grows.
    using Progress = std::function<void(int done, int total)>;

    // commandLineLimit: the most bytes one exiftool command line may take; more photos than fit
    // are shared out over several runs. processes: how many exiftool processes share the photos,
    // working at the same time (exiftool uses one processor core).
    explicit UpdateRun(const ToolRunner& runner,
                       qsizetype commandLineLimit = systemCommandLineLimit(),
                       int processes = defaultProcesses());

    static int defaultProcesses();                     // the machine's processor cores, at least 1
    static QString progressText(int done, int total);  // "Aggiornamento dei metadati: 3 di 9 foto"

    void setProgress(Progress progress) { progress_ = std::move(progress); }

    static int tickedCount(const UpdateRequest& request);
    static QString confirmationTitle();                // "ATTENZIONE"
    static QString confirmationText(int tickedCount);  // "3 foto saranno aggiornate. Confermi?"
    static QString cancelledMessage();                 // "Operazione annullata."
    static QString doneMessage();                      // "Operazione conclusa."
    static QString nothingTickedMessage();             // when no photo is ticked

    // Runs exiftool over the ticked photos, several processes at once, and judges each photo
    // from exiftool's account. With none ticked, exiftool is not started. Throws the runner's
    // error (exiftool missing) when the first run cannot start: then nothing has been written. A
    // later run that cannot start counts as the failure of its own photos, since other runs have
    // written theirs. When the runner is cancelled, the photos not reached stay not written.
    UpdateResult run(const UpdateRequest& request) const;

    // Asks first, with the number of photos actually ticked, then runs. With none ticked it
    // neither asks nor starts exiftool.
    UpdateResult confirmAndRun(const UpdateRequest& request, const Confirm& confirm) const;

  private:
    const ToolRunner& runner_;
    qsizetype commandLineLimit_;
    int processes_;
    Progress progress_;
};

// The Italian report of the photos that were not written, out of total ticked: how many, then
// one line per photo with its reason, the first maxListed of them, then how many more.
QString failureReport(int total, const QList<PhotoFailure>& failures, int maxListed = 20);

// Every photo that was not written, one line each: its name, then its reason.
QString failureDetails(const QList<PhotoFailure>& failures);
