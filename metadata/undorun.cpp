#include "metadata/undorun.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

#include <QPointer>
#include <QSet>

#include "metadata/commandlinelimit.h"
#include "metadata/exiftoolreport.h"
#include "metadata/runfiles.h"
#include "metadata/runrecovery.h"
#include "tools/toolrunner.h"

UndoPlan planUndo(const UndoSnapshot& snapshot) {
    UndoPlan plan;
    for (const SnapshotPhoto& photo : snapshot.photos) {
        if (!unchangedSinceRun(photo))
            plan.skipped << UndoSkip{photo.path, changedSinceRunReason()};
        else if (!photo.restorable())
            plan.skipped << UndoSkip{photo.path, photo.problem};
        else
            plan.photos << photo;
    }
    return plan;
}

QStringList restoreArguments(const SnapshotPhoto& photo) {
    QStringList arguments;
    // A new XMP packet goes whole, with the XMP-x:XMPToolkit that exiftool adds unlisted; a new
    // EXIF block of a JPEG (a new IFD0) as well. exiftool refuses to delete a directory of a raw
    // file ("Can't delete ExifIFD from NEF"), so every tag added, mandatory ones included, is also
    // deleted by name.
    for (const QString& directory : photo.created) {
        if (directory == QLatin1String("XMP")) arguments << QStringLiteral("-XMP:all=");
        if (directory == QLatin1String("IFD0")) arguments << QStringLiteral("-EXIF:all=");
    }
    for (const SnapshotTag& tag : photo.tags) {
        if (tag.absent) {
            arguments << QLatin1Char('-') + tag.tag + QLatin1Char('=');
        } else {
            for (const QString& value : tag.old)
                arguments << QLatin1Char('-') + tag.tag + QStringLiteral("#=") + value;
        }
    }
    return arguments;
}

QStringList undoCommonOptions() {
    return {QStringLiteral("-m"), QStringLiteral("-overwrite_original_in_place"),
            QStringLiteral("-P")};
}

QList<UndoProcessRun> undoRuns(const QList<SnapshotPhoto>& photos, const QString& program,
                               const QStringList& extraOptions, qsizetype limit, int processes) {
    const QStringList tail =
        QStringList{QStringLiteral("-common_args")} + undoCommonOptions() + extraOptions;
    const qsizetype share = std::max<qsizetype>(
        1, (photos.size() + std::max(processes, 1) - 1) / std::max(processes, 1));

    QList<UndoProcessRun> runs;
    // The run being filled: its commands (restore arguments, then the paths), in order of first
    // use.
    QList<QPair<QStringList, QStringList>> commands;
    qsizetype count = 0;
    const auto assemble = [&] {
        UndoProcessRun run;
        for (qsizetype i = 0; i < commands.size(); ++i) {
            if (i > 0) run.arguments << QStringLiteral("-execute");
            run.arguments << commands[i].first << commands[i].second;
            run.paths << commands[i].second;
        }
        run.arguments << tail;
        return run;
    };
    const auto flush = [&] {
        if (!commands.isEmpty()) runs << assemble();
        commands.clear();
        count = 0;
    };
    for (const SnapshotPhoto& photo : photos) {
        if (count >= share) flush();
        const QStringList restore = restoreArguments(photo);
        const auto add = [&] {
            for (auto& command : commands) {
                if (command.first == restore) {
                    command.second << photo.path;
                    return;
                }
            }
            commands.append({restore, {photo.path}});
        };
        const auto saved = commands;
        add();
        if (count > 0 && commandLineBytes(program, assemble().arguments) > limit) {
            commands = saved;
            flush();
            add();
        }
        ++count;
    }
    flush();
    return runs;
}

QString undoMenuText() { return QStringLiteral("Annulla l'ultimo aggiornamento"); }

QString undoConfirmationTitle() { return QStringLiteral("ATTENZIONE"); }

QString undoConfirmationText(int photos) {
    return QString::number(photos) +
           QStringLiteral(" foto torneranno come prima dell'ultimo aggiornamento. Confermi?");
}

QString changedSinceRunReason() { return QStringLiteral("modificata dopo l'aggiornamento"); }

QString undoClosingMessage(const UndoOutcome& outcome) {
    QStringList lines;
    lines << (outcome.restored == 1
                  ? QStringLiteral("1 foto è tornata come prima dell'ultimo aggiornamento.")
                  : QStringLiteral("%1 foto sono tornate come prima dell'ultimo aggiornamento.")
                        .arg(outcome.restored));
    if (!outcome.notRestored.isEmpty()) {
        lines << (outcome.notRestored.size() == 1
                      ? QStringLiteral("1 foto non è stata ripristinata:")
                      : QStringLiteral("%1 foto non sono state ripristinate:")
                            .arg(outcome.notRestored.size()));
        for (const UndoSkip& skip : outcome.notRestored)
            lines << QStringLiteral("- %1: %2").arg(skip.path, skip.reason);
    }
    return lines.join(QLatin1Char('\n'));
}

UndoSnapshot remainingSnapshot(const UndoSnapshot& snapshot, const QStringList& restoredPaths) {
    const QSet<QString> restored(restoredPaths.begin(), restoredPaths.end());
    UndoSnapshot remaining;
    for (const SnapshotPhoto& photo : snapshot.photos) {
        if (!restored.contains(photo.path) && photo.restorable() && unchangedSinceRun(photo))
            remaining.photos << photo;
    }
    return remaining;
}

// ---- the run ----

namespace {

const QString kTool = QStringLiteral("exiftool");

}  // namespace

struct UndoRun::Run {
    UndoSnapshot snapshot;
    UndoPlan plan;
    QList<UndoProcessRun> runs;
    RunRecord before;  // the photos as they were before exiftool started
    std::vector<RunErrorList> lists;
    std::unique_ptr<ParallelToolRun> tools;
    std::optional<ParallelProgress> progress;
    int shown = -1;
    // After the writing: what exiftool's account says of each photo, and the temporary files
    // it may have left beside them to settle.
    QStringList paths;
    QList<PhotoVerdict> verdicts;
    std::optional<AfterRun> after;
    QPointer<ToolJob> readback;
};

UndoRun::UndoRun(ToolRunner& runner, QString snapshotFile, qsizetype commandLineLimit,
                 int processes, QObject* parent)
    : QObject(parent),
      runner_(runner),
      snapshotFile_(std::move(snapshotFile)),
      commandLineLimit_(commandLineLimit),
      processes_(std::max(processes, 1)) {}

UndoRun::~UndoRun() = default;

QString UndoRun::progressText(int done, int total) {
    return QStringLiteral("Annullamento in corso: %1 di %2 foto").arg(done).arg(total);
}

QString UndoRun::nothingToUndoMessage() {
    return QStringLiteral("Nessun aggiornamento da annullare.");
}

void UndoRun::confirmAndStart(const Confirm& confirm) {
    running_ = true;
    result_ = {};
    UndoResult result;
    std::optional<UndoSnapshot> snapshot;
    try {
        snapshot = loadSnapshot(snapshotFile_);
    } catch (const std::exception& e) {
        result.kind = UndoResult::Kind::Unreadable;
        result.message = QString::fromUtf8(e.what());
        finishWith(result);
        return;
    }
    if (!snapshot) {
        result.kind = UndoResult::Kind::NothingToUndo;
        result.message = nothingToUndoMessage();
        finishWith(result);
        return;
    }
    auto run = std::make_unique<Run>();
    run->snapshot = *snapshot;
    run->plan = planUndo(*snapshot);
    total_ = int(run->plan.photos.size());
    if (total_ == 0) {
        run_ = std::move(run);
        conclude(run_->snapshot, result);
        return;
    }
    if (!confirm(undoConfirmationTitle(), undoConfirmationText(total_))) {
        result.kind = UndoResult::Kind::Cancelled;
        result.message = QStringLiteral("Operazione annullata.");
        finishWith(result);
        return;
    }

    // Each process has its own error list, whose name is as long as the template the commands
    // were measured with.
    const QStringList placeholder = errorListOptions(errorListTemplate());
    run->runs = undoRuns(run->plan.photos, runner_.toolPath(kTool), placeholder, commandLineLimit_,
                         processes_);
    QList<QStringList> arguments;
    QList<qsizetype> sizes;
    for (UndoProcessRun& process : run->runs) {
        const RunErrorList& list = run->lists.emplace_back();
        QStringList& a = process.arguments;
        a.remove(a.size() - placeholder.size(), placeholder.size());
        a << list.options();
        arguments << a;
        sizes << process.paths.size();
    }
    for (const UndoProcessRun& process : run->runs) run->paths << process.paths;
    run->before = RunRecord::take(run->paths);
    run->progress.emplace(sizes);
    Run& r = *run;
    const auto report = [this, &r] {
        if (r.progress->done() != r.shown) emit progress(r.progress->done(), total_);
        r.shown = r.progress->done();
    };
    r.tools = std::make_unique<ParallelToolRun>(runner_, kTool, arguments, processes_);
    connect(r.tools.get(), &ParallelToolRun::runOutput, this,
            [&r, report](int index, const QByteArray& chunk) {
                r.progress->output(index, chunk);
                report();
            });
    connect(r.tools.get(), &ParallelToolRun::runEnded, this, [&r, report](int index) {
        r.progress->ended(index);
        report();
    });
    connect(r.tools.get(), &ParallelToolRun::finished, this, &UndoRun::judge);
    run_ = std::move(run);
    run_->tools->start();
}

void UndoRun::cancel() {
    if (!run_) return;
    if (run_->tools) run_->tools->cancel();
    if (run_->readback) run_->readback->cancel();
}

void UndoRun::judge() {
    Run& r = *run_;
    UndoResult result;
    bool anyStarted = false;
    QString firstStartError;
    QHash<QString, QString> failed;  // path -> reason
    for (qsizetype i = 0; i < r.runs.size(); ++i) {
        const QStringList& paths = r.runs[i].paths;
        const ToolOutcome& outcome = r.tools->outcomes()[std::size_t(i)];
        if (!r.tools->started(int(i))) {
            if (firstStartError.isEmpty()) firstStartError = outcome.startError;
            for (const QString& path : paths)
                failed.insert(
                    path, outcome.startError.isEmpty() ? interruptedReason() : outcome.startError);
            continue;
        }
        anyStarted = true;
        const ExiftoolReport report = ExiftoolReport::parse(outcome.output, paths);
        const std::optional<QByteArray> list = r.lists[std::size_t(i)].read();
        const QSet<QString> listed = list ? listedPaths(*list, paths) : QSet<QString>();
        // A process stopped under way was done with the photos it went past. The one under way
        // is back once exiftool began copying it over the photo, a step it finishes when
        // interrupted (a kill in the middle is settled below from the temporary file): only
        // that step changes the photo since its record.
        const bool stopped = outcome.cancelled || outcome.crashed;
        QSet<QString> done(paths.cbegin(), paths.cend());
        if (stopped) {
            done = report.started.isEmpty()
                       ? QSet<QString>()
                       : QSet<QString>(report.started.cbegin(), std::prev(report.started.cend()));
            const std::optional<QString> underWay = photoUnderWay(paths, outcome);
            if (underWay && !(FileStamp::of(*underWay) == r.before.photos.value(*underWay).photo))
                done.insert(*underWay);
        }
        for (const QString& path : paths) {
            if (listed.contains(path) || report.errors.contains(path))
                failed.insert(
                    path, report.errors.value(
                              path, report.warnings.value(
                                        path, QStringLiteral("lasciata invariata da exiftool"))));
            else if (!done.contains(path))
                failed.insert(path, outcome.cancelled ? interruptedReason() : crashedReason());
        }
    }
    if (!anyStarted && !firstStartError.isEmpty()) {
        result.kind = UndoResult::Kind::NotStarted;
        result.message = firstStartError;
        finishWith(result);
        return;
    }
    for (const QString& path : r.paths) {
        const auto reason = failed.constFind(path);
        r.verdicts << (reason == failed.cend() ? PhotoVerdict{true, QString()}
                                               : PhotoVerdict{false, *reason});
    }

    // An exiftool killed while copying a photo back leaves it half written beside the complete
    // temporary file: one exiftool checks the temporary files left, and they are settled as
    // after an update run.
    r.after = AfterRun::find(r.before, r.paths, {});
    const QPointer<ToolJob> readback =
        r.after->readBack(runner_, {}, this, [this](const auto& readings) { settle(readings); });
    if (run_) run_->readback = readback;  // a run settled at once is over
}

void UndoRun::settle(const QHash<QString, FileReading>& readings) {
    Run& r = *run_;
    const Settlement settlement = r.after->settle(readings, {}, r.verdicts);
    QHash<QString, PhotoVerdict> verdictOf;
    for (qsizetype i = 0; i < r.paths.size(); ++i) verdictOf.insert(r.paths[i], settlement.verdicts[i]);
    UndoResult result;
    for (const SnapshotPhoto& photo : r.plan.photos) {
        const PhotoVerdict verdict = verdictOf.value(photo.path, {false, crashedReason()});
        if (verdict.written)
            result.restored << photo.path;
        else
            result.outcome.notRestored << UndoSkip{photo.path, verdict.reason};
    }
    result.notes = settlement.notes;
    conclude(r.snapshot, result);
}

// The closing message, and the snapshot left with what may still be undone.
void UndoRun::conclude(const UndoSnapshot& snapshot, UndoResult result) {
    result.kind = UndoResult::Kind::Finished;
    result.outcome.restored = int(result.restored.size());
    result.outcome.notRestored = run_->plan.skipped + result.outcome.notRestored;
    result.message = undoClosingMessage(result.outcome);
    QStringList details;
    for (const UndoSkip& skip : result.outcome.notRestored)
        details << QStringLiteral("%1: %2").arg(skip.path, skip.reason);
    if (!result.notes.isEmpty()) {
        // What was done with the files exiftool left beside the photos, or found there.
        const QString notes = temporaryFilesNote(result.notes);
        result.message += QStringLiteral("\n") + notes;
        details << notes;
    }
    try {
        const UndoSnapshot remaining = remainingSnapshot(snapshot, result.restored);
        if (remaining.isEmpty())
            removeSnapshot(snapshotFile_);
        else if (!(remaining == snapshot))
            saveSnapshot(remaining, snapshotFile_);
    } catch (const std::exception& e) {
        const QString failure = QString::fromUtf8(e.what());
        result.message += QStringLiteral("\n") + failure;
        details << failure;
    }
    result.details = details.join(QLatin1Char('\n'));
    finishWith(result);
}

void UndoRun::finishWith(UndoResult result) {
    result_ = std::move(result);
    if (run_) releaseLater(std::move(run_->tools), this);
    run_.reset();
    QMetaObject::invokeMethod(
        this,
        [this] {
            running_ = false;
            emit finished();
        },
        Qt::QueuedConnection);
}
