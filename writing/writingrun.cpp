#include "writing/writingrun.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <QPointer>
#include <QRegularExpression>
#include <QSet>

#include "tools/runfiles.h"
#include "tools/toolrunner.h"
#include "writing/commandlinelimit.h"
#include "writing/runrecovery.h"
#include "writing/verboseoutput.h"
#include "writing/warmexiftools.h"

namespace {

const QString kTool = QStringLiteral("exiftool");

// Of a process of several commands: a photo its list or an error names was not written; of one
// stopped under way, the photos it went past were, and the one under way when exiftool had begun
// copying it over the photo (a step it finishes when interrupted; a kill in the middle is settled
// from the temporary file), which only that step changes since its record.
QList<PhotoVerdict> judgeCommands(const QStringList& paths, const ToolOutcome& outcome,
                                  const std::optional<QByteArray>& list, const RunRecord& before) {
    const ExiftoolReport report = ExiftoolReport::parse(outcome.output, paths);
    const QSet<QString> listed = list ? listedPaths(*list, paths) : QSet<QString>();
    QSet<QString> done(paths.cbegin(), paths.cend());
    if (outcome.cancelled || outcome.endedBySignal()) {
        done = report.started.isEmpty()
                   ? QSet<QString>()
                   : QSet<QString>(report.started.cbegin(), std::prev(report.started.cend()));
        const std::optional<QString> underWay = photoUnderWay(paths, outcome);
        if (underWay && !(FileStamp::of(*underWay) == before.photos.value(*underWay).photo))
            done.insert(*underWay);
    }
    QList<PhotoVerdict> verdicts;
    for (const QString& path : paths) {
        if (listed.contains(path) || report.errors.contains(path))
            verdicts << PhotoVerdict{
                false, report.errors.value(
                           path, report.warnings.value(
                                     path, QStringLiteral("lasciata invariata da exiftool")))};
        else if (!done.contains(path))
            verdicts << PhotoVerdict{false,
                                     outcome.cancelled ? interruptedReason() : crashedReason()};
        else
            verdicts << PhotoVerdict{true, QString()};
    }
    return verdicts;
}

}  // namespace

// What one started run keeps until every photo has its verdict.
struct WritingRun::Run {
    WritingPlan plan;
    QStringList paths;  // every photo, in the order of the processes
    RunRecord before;   // the photos as they were before exiftool started
    // Each process lists the files it did not write in a list of its own.
    std::vector<RunErrorList> lists;
    std::unique_ptr<ParallelRun> tools;
    std::optional<ParallelProgress> progress;
    int total = 0;
    int shown = -1;
    // Per process, its output without the verbose lines of a run that keeps a snapshot: the
    // account it is judged from.
    std::vector<VerboseOutputFilter> filters;
    std::vector<QByteArray> kept;
    std::vector<qint64> keptBytes;
    QList<PhotoVerdict> verdicts;  // exiftool's own account, in the order of paths
    std::optional<AfterRun> after;
    QPointer<ToolJob> readback;
};

WritingRun::WritingRun(ToolRunner& runner, WarmExiftools* writers, QObject* parent)
    : QObject(parent), runner_(runner), writers_(writers) {}

WritingRun::~WritingRun() = default;

void WritingRun::start(const WritingPlan& plan) {
    running_ = true;
    result_ = {};
    auto run = std::make_unique<Run>();
    run->plan = plan;
    QList<QStringList> arguments;
    QList<qsizetype> sizes;
    for (const WritingProcess& process : plan.processes) {
        const RunErrorList& list = run->lists.emplace_back(runner_.temporaryDirectory());
        arguments << process.before + list.options() + process.after;
        if (!writers_) arguments.back() = plan.configuration + arguments.back();
        sizes << process.progressLines;
        run->total += int(process.progressLines);
        run->paths << process.photos;
        run->filters.emplace_back(process.photos);
        run->kept.emplace_back();
        run->keptBytes.push_back(0);
    }
    // What the photos were like, so that what exiftool may leave beside them if it dies is told
    // apart by evidence.
    run->before = RunRecord::take(run->paths);
    run->progress.emplace(sizes);
    Run& r = *run;
    const auto keep = [&r](int index, const QByteArray& lines) {
        const auto i = std::size_t(index);
        r.keptBytes[i] += lines.size();
        r.kept[i] +=
            lines.left(std::max<qint64>(0, ToolRunner::kOutputKept - qint64(r.kept[i].size())));
    };
    const auto report = [this, &r] {
        if (r.progress->done() != r.shown) emit progress(r.progress->done(), r.total);
        r.shown = r.progress->done();
    };
    if (writers_)
        r.tools = writers_->run(arguments, plan.atOnce);
    else
        r.tools = std::make_unique<ParallelToolRun>(runner_, kTool, arguments, plan.atOnce);
    connect(r.tools.get(), &ParallelRun::runOutput, this,
            [&r, keep, report](int index, const QByteArray& chunk) {
                const QByteArray lines = r.filters[std::size_t(index)].take(chunk);
                keep(index, lines);
                r.progress->output(index, lines);
                report();
            });
    connect(r.tools.get(), &ParallelRun::runEnded, this, [&r, keep, report](int index) {
        keep(index, r.filters[std::size_t(index)].finish());
        r.progress->ended(index);
        report();
    });
    connect(r.tools.get(), &ParallelRun::finished, this, &WritingRun::judge);
    run_ = std::move(run);
    run_->tools->start();
}

void WritingRun::cancel() {
    if (!run_) return;
    if (run_->tools) run_->tools->cancel();
    if (run_->readback) run_->readback->cancel();
}

void WritingRun::judge() {
    Run& r = *run_;
    QStringList inDoubt;  // photos to judge by what they hold
    for (int index = 0; index < int(r.plan.processes.size()); ++index) judgeProcess(index, inDoubt);
    if (!result_.started && !result_.startError.isEmpty()) {
        // Nothing ran: the reason is the outcome, as for a tool that is missing.
        finish();
        return;
    }
    r.after = AfterRun::find(r.before, r.paths, inDoubt);
    // One exiftool reads back the photos in doubt and checks the temporary files left beside
    // photos.
    const QPointer<ToolJob> readback = r.after->readBack(
        runner_, r.plan.expected, this, [this](const auto& readings) { settle(readings); });
    if (run_) run_->readback = readback;  // a run settled at once is over
}

void WritingRun::judgeProcess(int index, QStringList& inDoubt) {
    Run& r = *run_;
    const QStringList& photos = r.plan.processes[index].photos;
    ToolOutcome outcome = r.tools->outcomes()[std::size_t(index)];
    outcome.output = r.kept[std::size_t(index)];
    outcome.outputBytes = r.keptBytes[std::size_t(index)];
    if (!r.tools->started(index)) {
        if (result_.startError.isEmpty()) result_.startError = outcome.startError;
        r.verdicts << QList<PhotoVerdict>(
            photos.size(), PhotoVerdict{false, outcome.startError.isEmpty() ? interruptedReason()
                                                                            : outcome.startError});
        return;
    }
    result_.started = true;
    ++result_.processesStarted;
    static const QRegularExpression warning(QStringLiteral("^Warning: "));
    result_.warnings << QString::fromUtf8(outcome.output).split(u'\n').filter(warning);
    const std::optional<QByteArray> list = r.lists[std::size_t(index)].read();
    if (r.plan.account == WritingPlan::Account::Commands) {
        r.verdicts << judgeCommands(photos, outcome, list, r.before);
        return;
    }
    r.verdicts << judgeExiftoolRun(photos, outcome, list);
    // Killed or crashed, or broken down without its closing account: its photos are judged by
    // what they hold. An interrupted exiftool names each photo it is done with, but not the one
    // it had under way, which it may have finished.
    if (outcome.endedBySignal() || (!outcome.cancelled && outcome.exitCode != 0 &&
                                    !ExiftoolReport::parse(outcome.output, photos).updated))
        inDoubt << photos;
    else if (const std::optional<QString> underWay = photoUnderWay(photos, outcome))
        inDoubt << *underWay;
}

void WritingRun::settle(const QHash<QString, FileReading>& readings) {
    Run& r = *run_;
    const Settlement settlement = r.after->settle(readings, r.plan.expected, r.verdicts);
    for (qsizetype i = 0; i < r.paths.size(); ++i)
        result_.verdicts.insert(r.paths[i], settlement.verdicts[i]);
    result_.notes = settlement.notes;
    finish();
}

void WritingRun::finish() {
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
