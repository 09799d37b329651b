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

#include "metadata/exactvalues.h"
#include "metadata/exiftoolreport.h"
#include "metadata/readback.h"
#include "metadata/runfiles.h"
#include "metadata/runrecovery.h"
#include "metadata/undosnapshot.h"
#include "metadata/verboseoutput.h"
#include "photos/folderlister.h"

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
    RunRecord before;       // the photos as they were before exiftool started
    ParallelRuns split;
    // Each run lists the files it did not write in a list of its own.
    std::vector<RunErrorList> lists;
    std::unique_ptr<ParallelToolRun> tools;
    std::optional<ParallelProgress> progress;
    int shown = -1;
    // With a snapshot: the configuration that has exiftool tell the old values, the log each
    // exiftool writes that account to, and per run its output without the verbose lines, from
    // which the run is judged.
    std::optional<ExactValuesConfig> exactValues;
    std::vector<VerboseLog> logs;
    std::vector<VerboseOutputFilter> filters;
    std::vector<QByteArray> kept;
    std::vector<qint64> keptBytes;
    // After the writing: exiftool's own account, photo by photo, and what is left to check.
    QList<PhotoVerdict> toolVerdicts;
    std::optional<AfterRun> after;
    QPointer<ToolJob> readback;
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

    const bool snapshot = !snapshotFile_.isEmpty();
    if (snapshot) {
        // The run before can no longer be undone once this one writes: its snapshot must never
        // be taken for this run's.
        try {
            discardSnapshot(snapshotFile_);
        } catch (const std::exception& e) {
            UpdateResult result;
            result.kind = UpdateResult::Kind::NotStarted;
            result.message = QString::fromUtf8(e.what());
            finishWith(result);
            return;
        }
    }
    // What the photos were like, so that what exiftool may leave beside them if it dies is told
    // apart by evidence.
    run->before = RunRecord::take(toolPaths);
    // Lists left by a Lentara that was killed, and the logs of a run of one that died: this run
    // is the one to undo from now on.
    removeOrphanRunFiles(QDir::tempPath());

    const QStringList options = updateOptions(request);
    const QStringList verbose = snapshot ? QStringList{snapshotVerboseOption()} : QStringList();
    // exiftool takes its configuration only as the very first argument.
    if (snapshot) run->exactValues.emplace();
    const QStringList config = snapshot ? run->exactValues->options() : QStringList();
    // Room for the list of files not written when sharing the files out.
    const QStringList logRoom = snapshot ? verboseLogOptions(verboseLogTemplate()) : QStringList();
    run->split = splitForProcesses(runner_.toolPath(kTool),
                                   config + options + verbose + logRoom +
                                       errorListOptions(errorListTemplate()),
                                   toolPaths, commandLineLimit_, processes_, work);
    QList<QStringList> arguments;
    QList<qsizetype> sizes;
    for (const QStringList& files : run->split.runs) {
        const RunErrorList& list = run->lists.emplace_back();
        const QStringList log = snapshot ? run->logs.emplace_back(snapshotFile_).options() : QStringList();
        arguments << config + options + verbose + log + list.options() + files;
        sizes << files.size();
        if (snapshot) {
            run->filters.emplace_back(files);
            run->kept.emplace_back();
            run->keptBytes.push_back(0);
        }
    }
    run->progress.emplace(sizes);

    const int total = int(run->lines.size());
    const int folders = int(run->verdictOf.size());
    Run& r = *run;
    const auto report = [this, &r, total, folders] {
        const int done = folders + r.progress->done();
        if (done != r.shown) emit progress(done, total);
        r.shown = done;
    };
    r.tools = std::make_unique<ParallelToolRun>(runner_, kTool, arguments, r.split.atOnce);
    connect(r.tools.get(), &ParallelToolRun::runOutput, this,
            [&r, report, snapshot](int index, const QByteArray& chunk) {
                if (snapshot) {
                    const auto i = std::size_t(index);
                    const QByteArray kept = r.filters[i].take(chunk);
                    r.keptBytes[i] += kept.size();
                    r.kept[i] += kept.left(
                        std::max<qint64>(0, ToolRunner::kOutputKept - qint64(r.kept[i].size())));
                    r.progress->output(index, kept);
                } else {
                    r.progress->output(index, chunk);
                }
                report();
            });
    connect(r.tools.get(), &ParallelToolRun::runEnded, this, [&r, report](int index) {
        r.progress->ended(index);
        report();
    });
    connect(r.tools.get(), &ParallelToolRun::finished, this, &UpdateRun::judge);
    run_ = std::move(run);
    run_->tools->start();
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
    if (!run_) return;
    if (run_->tools) run_->tools->cancel();
    if (run_->readback) run_->readback->cancel();
}

void UpdateRun::judge() {
    Run& r = *run_;
    const ParallelToolRun& tools = *r.tools;
    bool anyStarted = false;
    QString firstStartError;
    QStringList inDoubt;  // photos to judge by what they hold
    for (qsizetype run = 0; run < r.split.runs.size(); ++run) {
        const QStringList& files = r.split.runs[run];
        ToolOutcome outcome = tools.outcomes()[std::size_t(run)];
        if (!r.filters.empty()) {
            // Judged from the output without the verbose lines, as a run without them is.
            const auto i = std::size_t(run);
            const QByteArray last = r.filters[i].finish();
            r.keptBytes[i] += last.size();
            r.kept[i] +=
                last.left(std::max<qint64>(0, ToolRunner::kOutputKept - qint64(r.kept[i].size())));
            outcome.output = r.kept[i];
            outcome.outputBytes = r.keptBytes[i];
        }
        QList<PhotoVerdict> verdicts;
        if (tools.started(int(run))) {
            anyStarted = true;
            verdicts = judgeExiftoolRun(files, outcome, r.lists[std::size_t(run)].read());
            // Killed or crashed, or broken down without its closing account: its photos are
            // judged by what they hold. An interrupted exiftool names each photo it is done with,
            // but not the one it had under way, which it may have finished.
            if (outcome.crashed || (!outcome.cancelled && outcome.exitCode != 0 &&
                                    !ExiftoolReport::parse(outcome.output, files).updated))
                inDoubt << files;
            else if (const std::optional<QString> underWay = photoUnderWay(files, outcome))
                inDoubt << *underWay;
        } else {
            if (firstStartError.isEmpty()) firstStartError = outcome.startError;
            verdicts.fill(PhotoVerdict{false, outcome.startError.isEmpty() ? interruptedReason()
                                                                           : outcome.startError},
                          files.size());
        }
        r.toolVerdicts << verdicts;
    }
    if (!anyStarted && !firstStartError.isEmpty()) {
        // Nothing ran: the reason is the outcome, as for a tool that is missing.
        UpdateResult result;
        result.kind = UpdateResult::Kind::NotStarted;
        result.message = firstStartError;
        finishWith(result);
        return;
    }

    r.after = AfterRun::find(r.before, r.toolPaths, inDoubt);
    // One exiftool reads back the photos in doubt and checks the temporary files left beside
    // photos.
    const QPointer<ToolJob> readback = r.after->readBack(
        runner_, expectedTags(updateOptions(r.request)), this,
        [this](const auto& readings) { settle(readings); });
    if (run_) run_->readback = readback;  // a run settled at once is over
}

void UpdateRun::settle(const QHash<QString, FileReading>& readings) {
    Run& r = *run_;
    const Settlement settlement =
        r.after->settle(readings, expectedTags(updateOptions(r.request)), r.toolVerdicts);
    for (qsizetype i = 0; i < r.toolLines.size(); ++i)
        r.verdictOf[r.toolLines[i]] = settlement.verdicts[i];

    UpdateResult result;
    result.runs = 0;
    for (qsizetype run = 0; run < r.split.runs.size(); ++run)
        if (r.tools->started(int(run))) ++result.runs;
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
    const SnapshotNote note = keepSnapshot(settlement.verdicts);
    result.notUndoable = note.notUndoable;
    if (!note.lines.isEmpty()) {
        result.message += QStringLiteral("\n") + note.lines.join(QLatin1Char('\n'));
        result.details += (result.details.isEmpty() ? QString() : QStringLiteral("\n")) +
                          note.details.join(QLatin1Char('\n'));
    }
    if (!settlement.notes.isEmpty()) {
        // What was done with the files exiftool left beside the photos, or found there.
        const QString notes = temporaryFilesNote(settlement.notes);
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
    for (const VerboseLog& log : r.logs) logged << readVerboseLog(log.read().value_or(QByteArray()));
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
    if (run_) releaseLater(std::move(run_->tools), this);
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
