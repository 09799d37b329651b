/*
 * Puts photos back to the values a snapshot recorded, then reads them back to see whether it
 * worked. Photos are sorted by whether they can still be undone, and their old tag values become
 * exiftool arguments shared out over several processes. Control then passes through
 * confirmAndStart(), written(), check(), concludeCheck(), conclude() and finishWith(), with early
 * endings going straight to the last. These steps share one Run object, which finishWith()
 * destroys, so nothing may use it after that. Before a completed undo ends, the snapshot file is
 * cut down to what may still be undone.
 */
#include "metadata/undorun.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

#include <QMap>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>

#include "snapshot/exactvalues.h"
#include "snapshot/undocheck.h"
#include "tools/runfiles.h"
#include "tools/toolrunner.h"
#include "writing/commandlinelimit.h"
#include "writing/exiftoolreport.h"
#include "writing/runrecovery.h"
#include "writing/writingrun.h"

// Puts each photo in exactly one list. The order of the tests matters: a photo that cannot be
// restored keeps its recorded problem as the reason even if its file is gone too, and a missing
// file is not taken for a changed one. Changed photos are kept apart from the skipped ones because
// an earlier undo may already have put them back, which the read-back finds out.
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

// Gives one command for each document number of the photo, in ascending order because QMap sorts
// its keys. Within document 0 the deletions of whole groups come before the single tags, so that
// old values written back follow them. A photo with nothing to put back gives an empty list.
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
        // Skipped before byDoc is touched: its operator[] would create an entry, and so a command
        // with nothing to write.
        if (writtenByExiftool(tag)) continue;
        QStringList& arguments = byDoc[tag.doc];
        if (tag.absent) {
            arguments << QLatin1Char('-') + tag.tag + QLatin1Char('=');
        } else {
            // One argument for each old value, so a list tag gets its items back in their order.
            // "#" turns off print conversion, and "^=" writes an empty value as an empty string
            // where a plain "=" would delete the tag.
            for (const QString& value : tag.old)
                arguments << QLatin1Char('-') + tag.tag + QStringLiteral("#^=") + value;
        }
    }
    QList<RestoreCommand> commands;
    for (auto it = byDoc.cbegin(); it != byDoc.cend(); ++it) {
        commands << RestoreCommand{it.key(),
                                   QStringList{QStringLiteral("-userParam"),
                                               QStringLiteral("lentaradoc=%1").arg(it.key())} +
                                       *it};
    }
    return commands;
}

// "-m" lets minor errors pass, "-overwrite_original_in_place" copies the new content into the
// existing file instead of renaming a new one over it, and "-P" keeps the file's modification
// date.
QStringList undoCommonOptions() {
    return {QStringLiteral("-m"), QStringLiteral("-overwrite_original_in_place"),
            QStringLiteral("-P")};
}

// Photos with equal restore arguments share a command, and the commands of one process are joined
// by "-execute", so exiftool is started per share and not per photo. Photos are taken in order; a
// run is closed when it holds its share or when the next photo would take its command line past
// the limit, so there can be more runs than processes. A photo with several documents appears in
// several commands of the same run.
QList<UndoProcessRun> undoRuns(const QList<SnapshotPhoto>& photos, const QString& program,
                               const QStringList& leadingOptions, const QStringList& extraOptions,
                               qsizetype limit, int processes) {
    // "-common_args" applies what follows it to every command between the "-execute" marks, so
    // this part has to stay at the end of the command line.
    const QStringList tail =
        QStringList{QStringLiteral("-common_args")} + undoCommonOptions() + extraOptions;
    // Rounded up: 10 photos over 4 processes give (10 + 3) / 4 = 3, so runs of 3, 3, 3 and 1. A
    // process count below 1 is taken as 1.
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
            // A photo with two documents counts twice here, once for each command that names it,
            // but only once in paths.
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
                const auto same =
                    std::find_if(commands.begin(), commands.end(),
                                 [&](const auto& c) { return c.first == command.arguments; });
                if (same != commands.end())
                    same->second << photo.path;
                else
                    commands.append({command.arguments, {photo.path}});
            }
            paths << photo.path;
        };
        // How much a photo lengthens the command line depends on whether it joins commands already
        // there or needs new ones, so it is added first and measured after. These copies take the
        // attempt back.
        const auto savedCommands = commands;
        const QStringList savedPaths = paths;
        add();
        // The first photo of a run is kept even when it exceeds the limit by itself, because
        // moving it to another empty run would not make it shorter.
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
    // The two-argument arg() fills both places in one pass, so a "%2" inside a path is left as it
    // is.
    for (const UndoSkip& skip : skips)
        lines << QStringLiteral("%1: %2").arg(skip.path, skip.reason);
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

// Names every photo not restored, one line each, such as "/p/a.jpg: non trovata".
QString undoDetails(const UndoOutcome& outcome) {
    return skipLines(outcome.notRestored).join(QLatin1Char('\n'));
}

// Works out what may still be undone afterwards. Restored photos are dropped, and so are those
// that could not be restored in the first place. A retried photo gets a fresh stamp, because the
// undo itself altered its file and the old stamp would make the next undo take it for changed. Of
// the others, those still as the update left them stay, such as photos a cancelled undo did not
// reach.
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

// What one undo gathers between its plan and its closing message. It exists from confirmAndStart()
// to finishWith(), and a null run_ tells cancel() that there is nothing to interrupt.
struct UndoRun::Run {
    UndoSnapshot snapshot;
    UndoPlan plan;
    // Held here because its temporary file is removed with it, while the exiftool processes need
    // that file during the writing.
    std::optional<ExactValuesConfig> config;  // for the documents of a photo ("lentaradoc")
    std::unique_ptr<WritingRun> writing;
    // After the writing: each photo's verdict, then the photos read back.
    QHash<QString, PhotoVerdict> written;  // by path
    QStringList notes;
    QList<SnapshotPhoto> checked;  // read back, in order
    QStringList retried;           // written but not restored: kept for another try
    // A QPointer turns null by itself when the job is deleted, so cancel() does not call into a
    // job that is gone.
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

// Loads the snapshot, plans, asks and starts the writing. Each early return has gone through
// finishWith() or handed over to check(), which leads there, so a caller waiting for finished() is
// answered on those paths too.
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

    const WritingPlan writing = writingPlan(r);
    // Comes after writingPlan(), which creates the configuration, and before the question, so that
    // nobody is asked to confirm an undo that cannot start.
    if (!r.config->made()) {
        // Without it a photo's documents would not be put back each with its own values.
        result.kind = UndoResult::Kind::NotStarted;
        result.message =
            QStringLiteral("Nessuna foto è stata ripristinata: %1.")
                .arg(unwritableConfiguration(runner_.temporaryDirectory(), r.config->failure()));
        finishWith(result);
        return;
    }
    if (!confirm(undoConfirmationTitle(), undoConfirmationText(int(r.plan.photos.size())))) {
        result.kind = UndoResult::Kind::Cancelled;
        result.message = QStringLiteral("Operazione annullata.");
        finishWith(result);
        return;
    }
    r.writing = std::make_unique<WritingRun>(runner_, writers_);
    connect(r.writing.get(), &WritingRun::progress, this,
            [this](int done, int total) { emit progress(done, total); });
    connect(r.writing.get(), &WritingRun::finished, this, &UndoRun::written);
    r.writing->start(writing);
}

// The processes: the photos shared out, each process's commands joined; the progress counts every
// command of a photo.
WritingPlan UndoRun::writingPlan(Run& r) {
    // Each process has its own error list, whose name is as long as the template the commands
    // were measured with.
    r.config.emplace(runner_.temporaryDirectory());
    const QStringList placeholder =
        errorListOptions(errorListTemplate(runner_.temporaryDirectory()));
    WritingPlan writing;
    writing.account = WritingPlan::Account::Commands;
    writing.atOnce = processes_;
    writing.configuration = r.config->options();
    total_ = 0;
    for (UndoProcessRun& process :
         undoRuns(r.plan.photos, runner_.toolPath(kTool), writing.configuration, placeholder,
                  commandLineLimit_, processes_)) {
        // The configuration comes from the plan, first on a command line of its own.
        QStringList& a = process.arguments;
        // undoRuns() was given the configuration and the placeholder so that it measured full
        // command lines. Both are now cut off by count, which is right only while undoRuns() puts
        // the first at the very front and the second at the very end.
        a.remove(0, writing.configuration.size());
        a.remove(a.size() - placeholder.size(), placeholder.size());
        writing.processes << WritingProcess{a, {}, process.paths, process.commands};
        // Adds commands, not photos: one photo with two documents raises the total by 2.
        total_ += int(process.commands);
    }
    return writing;
}

// Only passes the request on to the writing and the read-back. run_ stays in place, since the
// handlers of their end signals still use it.
void UndoRun::cancel() {
    if (!run_) return;
    if (run_->writing) run_->writing->cancel();
    if (run_->readback) run_->readback->cancel();
}

namespace {

// A warning of exiftool's that names one of the tags a photo's commands write: that value was
// dropped ("Sorry, ... is not writable", "Can't convert ...").
std::optional<QString> droppedValue(const SnapshotPhoto& photo, const QStringList& warnings) {
    // Warnings are not tied to a path here: one that names a tag counts against each written photo
    // whose record holds that tag. This errs towards reporting a photo as not restored.
    for (const QString& warning : warnings) {
        for (const SnapshotTag& tag : photo.tags) {
            if (warning.contains(tag.tag)) return warning;
        }
    }
    return std::nullopt;
}

}  // namespace

void UndoRun::written() {
    Run& r = *run_;
    const WritingResult& writing = r.writing->result();
    // Goes to finishWith() and not to conclude(), which leaves the snapshot file untouched, so the
    // same undo can be tried again.
    if (!writing.started && !writing.startError.isEmpty()) {
        UndoResult result;
        result.kind = UndoResult::Kind::NotStarted;
        result.message = writing.startError;
        finishWith(result);
        return;
    }
    for (const SnapshotPhoto& photo : r.plan.photos) {
        // A photo without a verdict counts as not written.
        PhotoVerdict verdict = writing.verdicts.value(photo.path, {false, crashedReason()});
        if (verdict.written) {
            if (const std::optional<QString> dropped = droppedValue(photo, writing.warnings))
                verdict = {false, *dropped};
        }
        r.written.insert(photo.path, verdict);
    }
    r.notes = writing.notes;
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
        // Goes on as if the read-back had printed nothing, so the undo still reaches its closing
        // message and the snapshot is still brought up to date.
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
    // An empty result means that the photo matches its record. A photo missing from the output is
    // passed on as null, which keeps it distinct from one that was read.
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
            // A photo can fail and still have been altered, for instance when the command for one
            // document went through and the next one failed. Its stamp then no longer matches, and
            // without this entry remainingSnapshot() could drop it as changed.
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
    // By now the photos have been dealt with, so a failure to store the snapshot is added to the
    // message and the result stays Finished.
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

// Every ending comes through here. finished() is queued, so even an undo that ends at once reports
// it only after confirmAndStart() has returned, and running_ stays true until then.
void UndoRun::finishWith(UndoResult result) {
    result_ = std::move(result);
    // Possibly from within the engine's own signal: it goes once that has returned.
    if (run_ && run_->writing) run_->writing.release()->deleteLater();
    // The calling step may still hold a reference to this Run, so it has to return without
    // touching it again.
    run_.reset();
    QMetaObject::invokeMethod(
        this,
        [this] {
            running_ = false;
            emit finished();
        },
        Qt::QueuedConnection);
}
