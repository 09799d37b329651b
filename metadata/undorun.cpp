#include "metadata/undorun.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

#include <QMap>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>

#include "metadata/commandlinelimit.h"
#include "metadata/exactvalues.h"
#include "metadata/exiftoolreport.h"
#include "metadata/runfiles.h"
#include "metadata/runrecovery.h"
#include "metadata/undocheck.h"
#include "tools/toolrunner.h"

UndoPlan planUndo(const UndoSnapshot& snapshot) {
    UndoPlan plan;
    for (const SnapshotPhoto& photo : snapshot.photos) {
        if (!photo.restorable())
            plan.skipped << UndoSkip{photo.path, photo.problem};
        else if (!FileStamp::of(photo.path).exists)
            plan.skipped << UndoSkip{photo.path, missingPhotoReason()};
        else if (!unchangedSinceRun(photo))
            plan.changed << photo;
        else
            plan.photos << photo;
    }
    return plan;
}

namespace {

// exiftool makes this marker itself, from the packet it writes; written, it refuses it.
bool writtenByExiftool(const SnapshotTag& tag) {
    return tag.tag == QLatin1String("XMP-xmpNote:HasExtendedXMP");
}

}  // namespace

QList<RestoreCommand> restoreCommands(const SnapshotPhoto& photo) {
    QMap<int, QStringList> byDoc;
    // A new XMP packet goes whole, with the XMP-x:XMPToolkit that exiftool adds; a new EXIF block
    // of a JPEG (a new IFD0) as well. exiftool refuses to delete a directory of a raw file
    // ("Can't delete ExifIFD from NEF"), so every tag added, mandatory ones included, is also
    // deleted by name.
    for (const QString& directory : photo.created) {
        if (directory == QLatin1String("XMP")) byDoc[0] << QStringLiteral("-XMP:all=");
        if (directory == QLatin1String("IFD0")) byDoc[0] << QStringLiteral("-EXIF:all=");
    }
    for (const SnapshotTag& tag : photo.tags) {
        if (writtenByExiftool(tag)) continue;
        QStringList& arguments = byDoc[tag.doc];
        if (tag.absent) {
            arguments << QLatin1Char('-') + tag.tag + QLatin1Char('=');
        } else {
            for (const QString& value : tag.old)
                arguments << QLatin1Char('-') + tag.tag + QStringLiteral("#^=") + value;
        }
    }
    QList<RestoreCommand> commands;
    for (auto it = byDoc.cbegin(); it != byDoc.cend(); ++it) {
        commands << RestoreCommand{
            it.key(), QStringList{QStringLiteral("-userParam"),
                                  QStringLiteral("lentaradoc=%1").arg(it.key())} +
                          *it};
    }
    return commands;
}

QStringList undoCommonOptions() {
    return {QStringLiteral("-m"), QStringLiteral("-overwrite_original_in_place"),
            QStringLiteral("-P")};
}

QList<UndoProcessRun> undoRuns(const QList<SnapshotPhoto>& photos, const QString& program,
                               const QStringList& leadingOptions,
                               const QStringList& extraOptions, qsizetype limit, int processes) {
    const QStringList tail =
        QStringList{QStringLiteral("-common_args")} + undoCommonOptions() + extraOptions;
    const qsizetype share = std::max<qsizetype>(
        1, (photos.size() + std::max(processes, 1) - 1) / std::max(processes, 1));

    QList<UndoProcessRun> runs;
    // The run being filled: its commands (restore arguments, then the paths), in order of first
    // use, and its photos.
    QList<QPair<QStringList, QStringList>> commands;
    QStringList paths;
    const auto assemble = [&] {
        UndoProcessRun run;
        run.arguments = leadingOptions;
        for (qsizetype i = 0; i < commands.size(); ++i) {
            if (i > 0) run.arguments << QStringLiteral("-execute");
            run.arguments << commands[i].first << commands[i].second;
            run.commands += commands[i].second.size();
        }
        run.arguments << tail;
        run.paths = paths;
        return run;
    };
    const auto flush = [&] {
        if (!commands.isEmpty()) runs << assemble();
        commands.clear();
        paths.clear();
    };
    for (const SnapshotPhoto& photo : photos) {
        if (paths.size() >= share) flush();
        const QList<RestoreCommand> restore = restoreCommands(photo);
        const auto add = [&] {
            for (const RestoreCommand& command : restore) {
                const auto same = std::find_if(commands.begin(), commands.end(), [&](const auto& c) {
                    return c.first == command.arguments;
                });
                if (same != commands.end())
                    same->second << photo.path;
                else
                    commands.append({command.arguments, {photo.path}});
            }
            paths << photo.path;
        };
        const auto savedCommands = commands;
        const QStringList savedPaths = paths;
        add();
        if (savedPaths.size() > 0 && commandLineBytes(program, assemble().arguments) > limit) {
            commands = savedCommands;
            paths = savedPaths;
            flush();
            add();
        }
    }
    flush();
    return runs;
}

QString undoMenuText() { return QStringLiteral("Annulla l'ultimo aggiornamento"); }

QString undoUnavailableMenuText(const QString& why) {
    return undoMenuText() + QStringLiteral(" (non disponibile: %1)").arg(why);
}

QString undoConfirmationTitle() { return QStringLiteral("ATTENZIONE"); }

QString undoConfirmationText(int photos) {
    return photos == 1
               ? QStringLiteral("1 foto tornerà come prima dell'ultimo aggiornamento. Confermi?")
               : QString::number(photos) +
                     QStringLiteral(
                         " foto torneranno come prima dell'ultimo aggiornamento. Confermi?");
}

QString changedSinceRunReason() { return QStringLiteral("modificata dopo l'aggiornamento"); }

QString missingPhotoReason() { return QStringLiteral("non trovata"); }

namespace {

QStringList skipLines(const QList<UndoSkip>& skips) {
    QStringList lines;
    for (const UndoSkip& skip : skips) lines << QStringLiteral("%1: %2").arg(skip.path, skip.reason);
    return lines;
}

}  // namespace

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
        lines << listedLines(skipLines(outcome.notRestored));
    }
    return lines.join(QLatin1Char('\n'));
}

QString undoDetails(const UndoOutcome& outcome) {
    return skipLines(outcome.notRestored).join(QLatin1Char('\n'));
}

UndoSnapshot remainingSnapshot(const UndoSnapshot& snapshot, const QStringList& restoredPaths,
                               const QStringList& retriedPaths) {
    const QSet<QString> restored(restoredPaths.begin(), restoredPaths.end());
    const QSet<QString> retried(retriedPaths.begin(), retriedPaths.end());
    UndoSnapshot remaining;
    for (SnapshotPhoto photo : snapshot.photos) {
        if (restored.contains(photo.path) || !photo.restorable()) continue;
        if (retried.contains(photo.path)) {
            photo.stamp = FileStamp::of(photo.path);
            remaining.photos << photo;
        } else if (unchangedSinceRun(photo)) {
            remaining.photos << photo;
        }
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
    std::optional<ExactValuesConfig> config;  // for the documents of a photo ("lentaradoc")
    QList<UndoProcessRun> runs;
    RunRecord before;  // the photos as they were before exiftool started
    std::vector<RunErrorList> lists;
    std::unique_ptr<ParallelToolRun> tools;
    std::optional<ParallelProgress> progress;
    int shown = -1;
    // After the writing: what exiftool's account says of each photo, the temporary files it may
    // have left beside them to settle, then the photos read back.
    QStringList paths;
    QList<PhotoVerdict> verdicts;
    std::optional<AfterRun> after;
    QHash<QString, PhotoVerdict> written;  // by path, once settled
    QStringList notes;
    QList<SnapshotPhoto> checked;  // read back, in order
    QStringList retried;           // written but not restored: kept for another try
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
    if (!snapshot || snapshot->isEmpty()) {
        result.kind = UndoResult::Kind::NothingToUndo;
        result.message = nothingToUndoMessage();
        finishWith(result);
        return;
    }
    auto run = std::make_unique<Run>();
    run->snapshot = *snapshot;
    run->plan = planUndo(*snapshot);
    run_ = std::move(run);
    Run& r = *run_;
    if (r.plan.photos.isEmpty()) {
        // Nothing to write; the photos changed since may still be back already.
        check();
        return;
    }

    // Each process has its own error list, whose name is as long as the template the commands
    // were measured with.
    r.config.emplace();
    const QStringList placeholder = errorListOptions(errorListTemplate());
    r.runs = undoRuns(r.plan.photos, runner_.toolPath(kTool), r.config->options(), placeholder,
                      commandLineLimit_, processes_);
    QList<QStringList> arguments;
    QList<qsizetype> sizes;
    total_ = 0;
    for (UndoProcessRun& process : r.runs) {
        const RunErrorList& list = r.lists.emplace_back();
        QStringList& a = process.arguments;
        a.remove(a.size() - placeholder.size(), placeholder.size());
        a << list.options();
        arguments << a;
        sizes << process.commands;
        total_ += int(process.commands);
        r.paths << process.paths;
    }
    if (!confirm(undoConfirmationTitle(), undoConfirmationText(int(r.plan.photos.size())))) {
        result.kind = UndoResult::Kind::Cancelled;
        result.message = QStringLiteral("Operazione annullata.");
        finishWith(result);
        return;
    }
    r.before = RunRecord::take(r.paths);
    r.progress.emplace(sizes);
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
    r.tools->start();
}

void UndoRun::cancel() {
    if (!run_) return;
    if (run_->tools) run_->tools->cancel();
    if (run_->readback) run_->readback->cancel();
}

namespace {

// A warning of exiftool's that names one of the tags a photo's commands write: that value was
// dropped ("Sorry, ... is not writable", "Can't convert ...").
std::optional<QString> droppedValue(const SnapshotPhoto& photo, const QStringList& warnings) {
    for (const QString& warning : warnings) {
        for (const SnapshotTag& tag : photo.tags) {
            if (warning.contains(tag.tag)) return warning;
        }
    }
    return std::nullopt;
}

}  // namespace

void UndoRun::judge() {
    Run& r = *run_;
    UndoResult result;
    bool anyStarted = false;
    QString firstStartError;
    QHash<QString, QString> failed;  // path -> reason
    QHash<QString, const SnapshotPhoto*> photoOf;
    for (const SnapshotPhoto& photo : r.plan.photos) photoOf.insert(photo.path, &photo);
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
        QStringList warnings = report.otherLines.filter(QRegularExpression(QStringLiteral("^Warning: ")));
        for (const QString& warning : report.warnings) warnings << warning;
        for (const QString& path : paths) {
            if (listed.contains(path) || report.errors.contains(path))
                failed.insert(
                    path, report.errors.value(
                              path, report.warnings.value(
                                        path, QStringLiteral("lasciata invariata da exiftool"))));
            else if (!done.contains(path))
                failed.insert(path, outcome.cancelled ? interruptedReason() : crashedReason());
            else if (const auto dropped = droppedValue(*photoOf.value(path), warnings))
                failed.insert(path, *dropped);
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
    for (qsizetype i = 0; i < r.paths.size(); ++i) r.written.insert(r.paths[i], settlement.verdicts[i]);
    r.notes = settlement.notes;
    check();
}

// Reads back the photos written and those changed since the run, to judge each by what it holds.
void UndoRun::check() {
    Run& r = *run_;
    r.checked.clear();
    for (const SnapshotPhoto& photo : r.plan.photos)
        if (r.written.value(photo.path).written) r.checked << photo;
    r.checked << r.plan.changed;
    if (r.checked.isEmpty()) {
        concludeCheck({});
        return;
    }
    ToolStart how;
    how.streams = ToolStart::Streams::OutputOnly;
    ToolJob* job = nullptr;
    try {
        job = runner_.start(kTool, undoCheckArguments(r.checked), how);
    } catch (const std::runtime_error&) {
        concludeCheck({});
        return;
    }
    r.readback = job;
    connect(job, &ToolJob::ended, this, [this, job] { concludeCheck(job->outcome().output); });
}

void UndoRun::concludeCheck(const QByteArray& output) {
    Run& r = *run_;
    QStringList checkedPaths;
    for (const SnapshotPhoto& photo : r.checked) checkedPaths << photo.path;
    const QHash<QString, PhotoReading> readings = parseUndoCheck(output, checkedPaths);
    const auto difference = [&](const SnapshotPhoto& photo) {
        const auto found = readings.constFind(photo.path);
        return differenceFromRecord(photo, found == readings.cend() ? nullptr : &*found);
    };
    UndoResult result;
    QStringList retried;
    for (const SnapshotPhoto& photo : r.plan.photos) {
        const PhotoVerdict verdict = r.written.value(photo.path, {false, interruptedReason()});
        if (!verdict.written) {
            result.outcome.notRestored << UndoSkip{photo.path, verdict.reason};
            if (!(FileStamp::of(photo.path) == photo.stamp)) retried << photo.path;
        } else if (const std::optional<QString> differs = difference(photo)) {
            result.outcome.notRestored
                << UndoSkip{photo.path, QStringLiteral("non è tornata come prima: ") + *differs};
            retried << photo.path;
        } else {
            result.restored << photo.path;
        }
    }
    // A photo changed since the run that reads as recorded was put back by an undo cut short.
    for (const SnapshotPhoto& photo : r.plan.changed) {
        if (difference(photo))
            result.outcome.notRestored << UndoSkip{photo.path, changedSinceRunReason()};
        else
            result.restored << photo.path;
    }
    result.notes = r.notes;
    r.retried = retried;
    conclude(result);
}

// The closing message, and the snapshot left with what may still be undone.
void UndoRun::conclude(UndoResult result) {
    const Run& r = *run_;
    result.kind = UndoResult::Kind::Finished;
    result.outcome.restored = int(result.restored.size());
    result.outcome.notRestored = r.plan.skipped + result.outcome.notRestored;
    result.message = undoClosingMessage(result.outcome);
    QStringList details;
    if (!result.outcome.notRestored.isEmpty()) details << undoDetails(result.outcome);
    if (!result.notes.isEmpty()) {
        // What was done with the files exiftool left beside the photos, or found there.
        const QString notes = temporaryFilesNote(result.notes);
        result.message += QStringLiteral("\n") + notes;
        details << notes;
    }
    try {
        const UndoSnapshot remaining = remainingSnapshot(r.snapshot, result.restored, r.retried);
        if (remaining.isEmpty())
            removeSnapshot(snapshotFile_);
        else if (!(remaining == r.snapshot))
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
