#include "metadata/updaterun.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTemporaryFile>
#include <QThread>

#include "photos/folderlister.h"
#include "snapshot/exactvalues.h"
#include "snapshot/undosnapshot.h"
#include "tools/runfiles.h"
#include "writing/exiftoolreport.h"
#include "writing/readback.h"
#include "writing/runrecovery.h"
#include "writing/verboseoutput.h"
#include "writing/writingrun.h"

namespace {

const QString kTool = QStringLiteral("exiftool");

// What exiftool takes for a photo apart from copying its bytes, counted in bytes: it writes a
// small JPEG in about the time it copies 3 MB of a raw file. A share of large raw files and one
// of small JPEG files then take about as long.
constexpr qint64 kWorkPerPhoto = 3 * 1024 * 1024;

}  // namespace

// What one started run keeps until every photo has its verdict.
struct UpdateRun::Run {
    UpdateRequest request;
    QList<int> lines;  // the ticked lines
    std::map<int, PhotoVerdict> verdictOf;
    QList<int> toolLines;   // the lines handed to exiftool, in order
    QStringList toolPaths;  // their paths
    // With a snapshot: the configuration that has exiftool tell the old values, and the log each
    // exiftool writes that account to.
    std::optional<ExactValuesConfig> exactValues;
    std::vector<VerboseLog> logs;
    std::unique_ptr<WritingRun> writing;
};

UpdateRun::UpdateRun(ToolRunner& runner, qsizetype commandLineLimit, int processes, QObject* parent)
    : QObject(parent),
      runner_(runner),
      commandLineLimit_(commandLineLimit),
      processes_(std::max(processes, 1)) {}

UpdateRun::~UpdateRun() = default;

int UpdateRun::defaultProcesses() { return std::max(QThread::idealThreadCount(), 1); }

QString UpdateRun::progressText(int done, int total) {
    return QStringLiteral("Aggiornamento dei metadati: %1 di %2 foto").arg(done).arg(total);
}

int UpdateRun::tickedCount(const UpdateRequest& request) {
    return int(tickedLines(request).size());
}

QString UpdateRun::confirmationTitle() { return QStringLiteral("ATTENZIONE"); }

QString UpdateRun::confirmationText(int tickedCount) {
    return QString::number(tickedCount) + QStringLiteral(" foto saranno aggiornate. Confermi?");
}

QString UpdateRun::cancelledMessage() { return QStringLiteral("Operazione annullata."); }

QString UpdateRun::doneMessage() { return QStringLiteral("Operazione conclusa."); }

QString UpdateRun::nothingTickedMessage() {
    return QStringLiteral("Nessuna foto selezionata: nessuna foto è stata aggiornata.");
}

void UpdateRun::start(const UpdateRequest& request) {
    running_ = true;
    result_ = {};
    auto run = std::make_unique<Run>();
    run->request = request;
    run->lines = tickedLines(request);
    if (run->lines.isEmpty()) {
        UpdateResult result;
        result.kind = UpdateResult::Kind::NothingTicked;
        result.message = nothingTickedMessage();
        finishWith(result);
        return;
    }

    // A folder at a photo's name (the photo was replaced after the scan) is never handed to
    // exiftool: it would write the pictures inside it and give no line for the name itself.
    QStringList& toolPaths = run->toolPaths;
    QList<qint64> work;
    for (const int line : run->lines) {
        const QString path = listedPath(request.folder, request.photos[line].name);
        const QFileInfo file(path);
        if (file.isDir()) {
            run->verdictOf[line] =
                PhotoVerdict{false, QStringLiteral("è una cartella, non una foto")};
        } else {
            run->toolLines << line;
            toolPaths << path;
            work << file.size() + kWorkPerPhoto;
        }
    }

    run_ = std::move(run);
    Run& r = *run_;
    const WritingPlan plan = writingPlan(r, work);
    if (!snapshotFile_.isEmpty()) {
        // A photo written without its account could never be undone: without the files that
        // take it, nothing is written, and the last run stays the one to undo.
        if (const QString missing = missingAccountFiles(r); !missing.isEmpty()) {
            notStarted(missing);
            return;
        }
        // The run before can no longer be undone once this one writes: its snapshot must never
        // be taken for this run's.
        try {
            discardSnapshot(snapshotFile_);
        } catch (const std::exception& e) {
            notStarted(QString::fromUtf8(e.what()));
            return;
        }
    }
    // Lists left by a Lentara that was killed, and the logs of a run of one that died: this run
    // is the one to undo from now on.
    removeOrphanRunFiles(runner_.temporaryDirectory());
    const int total = int(r.lines.size());
    const int folders = int(r.verdictOf.size());
    r.writing = std::make_unique<WritingRun>(runner_, writers_);
    connect(r.writing.get(), &WritingRun::progress, this,
            [this, total, folders](int done, int) { emit progress(folders + done, total); });
    connect(r.writing.get(), &WritingRun::finished, this, &UpdateRun::conclude);
    r.writing->start(plan);
}

// The processes: the photos shared out by their size, each process with its own log when a
// snapshot is kept.
WritingPlan UpdateRun::writingPlan(Run& r, const QList<qint64>& work) {
    const bool snapshot = !snapshotFile_.isEmpty();
    const QStringList options = updateOptions(r.request);
    const QStringList verbose = snapshot ? QStringList{snapshotVerboseOption()} : QStringList();
    // exiftool takes its configuration only as the very first argument.
    const QString temporary = runner_.temporaryDirectory();
    if (snapshot) r.exactValues.emplace(temporary);
    const QStringList config = snapshot ? r.exactValues->options() : QStringList();
    // Room for the list of files not written when sharing the files out.
    const QStringList logRoom =
        snapshot ? verboseLogOptions(verboseLogTemplate(temporary)) : QStringList();
    const ParallelRuns split = splitForProcesses(
        runner_.toolPath(kTool),
        config + options + verbose + logRoom + errorListOptions(errorListTemplate(temporary)),
        r.toolPaths, commandLineLimit_, processes_, work);
    WritingPlan plan;
    plan.atOnce = split.atOnce;
    plan.configuration = config;
    plan.expected = expectedTags(options);
    for (const QStringList& files : split.runs) {
        const QStringList log =
            snapshot ? r.logs.emplace_back(temporary, snapshotFile_).options() : QStringList();
        plan.processes << WritingProcess{options + verbose + log, files, files, files.size()};
    }
    return plan;
}

// Why the files that take the account of the run's changes could not be made; empty when they
// all were.
QString UpdateRun::missingAccountFiles(const Run& r) const {
    QString reason = r.exactValues->failure();
    for (const VerboseLog& log : r.logs)
        if (reason.isEmpty()) reason = log.failure();
    if (reason.isEmpty()) return {};
    return QStringLiteral(
               "Nessuna foto è stata aggiornata: la cartella temporanea %1 non può accogliere il "
               "resoconto delle modifiche, senza il quale l'aggiornamento non potrebbe essere "
               "annullato (%2).")
        .arg(QDir::toNativeSeparators(runner_.temporaryDirectory()), reason);
}

void UpdateRun::notStarted(const QString& reason) {
    UpdateResult result;
    result.kind = UpdateResult::Kind::NotStarted;
    result.message = reason;
    finishWith(result);
}

void UpdateRun::confirmAndStart(const UpdateRequest& request, const Confirm& confirm) {
    const int count = tickedCount(request);
    if (count > 0 && !confirm(confirmationTitle(), confirmationText(count))) {
        running_ = true;
        UpdateResult result;
        result.kind = UpdateResult::Kind::Cancelled;
        result.message = cancelledMessage();
        finishWith(result);
        return;
    }
    start(request);
}

void UpdateRun::cancel() {
    if (run_ && run_->writing) run_->writing->cancel();
}

void UpdateRun::conclude() {
    Run& r = *run_;
    const WritingResult& writing = r.writing->result();
    if (!writing.started && !writing.startError.isEmpty()) {
        // Nothing ran: the reason is the outcome, as for a tool that is missing.
        notStarted(writing.startError);
        return;
    }
    QList<PhotoVerdict> verdicts;
    for (qsizetype i = 0; i < r.toolLines.size(); ++i) {
        verdicts << writing.verdicts.value(r.toolPaths[i]);
        r.verdictOf[r.toolLines[i]] = verdicts.back();
    }
    UpdateResult result;
    result.runs = writing.processesStarted;
    for (const auto& [line, verdict] : r.verdictOf) {
        if (verdict.written)
            result.written << line;
        else
            result.failures << PhotoFailure{line, r.request.photos[line].name, verdict.reason};
    }
    if (result.allWritten()) {
        result.message = doneMessage();
    } else {
        result.message = failureReport(int(r.lines.size()), result.failures);
        result.details = failureDetails(result.failures);
    }
    const SnapshotNote note = keepSnapshot(verdicts);
    result.notUndoable = note.notUndoable;
    if (!note.lines.isEmpty()) {
        result.message += QStringLiteral("\n") + note.lines.join(QLatin1Char('\n'));
        result.details += (result.details.isEmpty() ? QString() : QStringLiteral("\n")) +
                          note.details.join(QLatin1Char('\n'));
    }
    if (!writing.notes.isEmpty()) {
        // What was done with the files exiftool left beside the photos, or found there.
        const QString notes = temporaryFilesNote(writing.notes);
        result.message += QStringLiteral("\n") + notes;
        result.details += (result.details.isEmpty() ? QString() : QStringLiteral("\n")) + notes;
    }
    finishWith(result);
}

// Keeps the snapshot of the photos written. Returns what the closing message must say of it: the
// photos whose changes cannot be undone, or why none can; empty when every one can.
UpdateRun::SnapshotNote UpdateRun::keepSnapshot(const QList<PhotoVerdict>& verdicts) {
    Run& r = *run_;
    if (!r.exactValues) return {};
    QStringList written;
    for (qsizetype i = 0; i < r.toolPaths.size(); ++i)
        if (verdicts[i].written) written << r.toolPaths[i];
    if (written.isEmpty()) return {};
    QList<LoggedPhoto> logged;
    for (const VerboseLog& log : r.logs)
        logged << readVerboseLog(log.read().value_or(QByteArray()));
    QList<SnapshotPhoto> photos = snapshotOfWritten(logged, written);
    stampPhotos(photos);
    SnapshotNote note;
    try {
        saveSnapshot(UndoSnapshot{photos}, snapshotFile_);
    } catch (const std::exception& e) {
        note.notUndoable = QString::fromUtf8(e.what());
        note.lines << QStringLiteral("L'aggiornamento non potrà essere annullato: ") +
                          note.notUndoable;
        note.details = note.lines;
        return note;
    }
    QStringList unrecorded;
    for (const SnapshotPhoto& photo : photos) {
        if (!photo.restorable())
            unrecorded << QStringLiteral("%1: non potrà essere annullata: %2")
                              .arg(QFileInfo(photo.path).fileName(), photo.problem);
    }
    if (unrecorded.isEmpty()) return {};
    const QString head =
        unrecorded.size() == 1
            ? QStringLiteral("L'aggiornamento di 1 foto non potrà essere annullato:")
            : QStringLiteral("L'aggiornamento di %1 foto non potrà essere annullato:")
                  .arg(unrecorded.size());
    note.lines << head << listedLines(unrecorded);
    note.details << head << unrecorded;
    return note;
}

void UpdateRun::finishWith(UpdateResult result) {
    result_ = std::move(result);
    // Possibly from within the engine's own signal: it goes once that has returned.
    if (run_ && run_->writing) run_->writing.release()->deleteLater();
    run_.reset();
    // Told once the caller's own step is over, even when nothing had to run.
    QMetaObject::invokeMethod(
        this,
        [this] {
            running_ = false;
            emit finished();
        },
        Qt::QueuedConnection);
}

QString failureReport(int total, const QList<PhotoFailure>& failures, int maxListed) {
    const int failed = int(failures.size());
    QStringList report;
    report << (failed == 1
                   ? QStringLiteral("1 foto su %1 non è stata aggiornata e resta selezionata:")
                         .arg(total)
                   : QStringLiteral(
                         "%1 foto su %2 non sono state aggiornate e restano selezionate:")
                         .arg(failed)
                         .arg(total));
    QStringList lines;
    for (const PhotoFailure& failure : failures)
        lines << QStringLiteral("%1: %2").arg(failure.name, failure.reason);
    report << listedLines(lines, maxListed);
    const int written = total - failed;
    if (written == 1)
        report << QStringLiteral("L'altra foto è stata aggiornata.");
    else if (written > 1)
        report << QStringLiteral("Le altre %1 foto sono state aggiornate.").arg(written);
    return report.join(QLatin1Char('\n'));
}

QString failureDetails(const QList<PhotoFailure>& failures) {
    QStringList lines;
    lines.reserve(failures.size());
    for (const PhotoFailure& failure : failures)
        lines << QStringLiteral("%1: %2").arg(failure.name, failure.reason);
    return lines.join(QLatin1Char('\n'));
}
