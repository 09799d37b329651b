#include "metadata/updaterun.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryFile>
#include <QThread>

#include "metadata/exiftoolreport.h"
#include "photos/folderlister.h"

namespace {

const QString kTool = QStringLiteral("exiftool");

// What exiftool takes for a photo apart from copying its bytes, counted in bytes: it writes a
// small JPEG in about the time it copies 3 MB of a raw file. A share of large raw files and one
// of small JPEG files then take about as long.
constexpr qint64 kWorkPerPhoto = 3 * 1024 * 1024;

}  // namespace

QString errorListTemplate() { return QDir::tempPath() + QStringLiteral("/lentara-efile-XXXXXX"); }

QStringList errorListOptions(const QString& listFile) {
    return {QStringLiteral("-efile3"), listFile, QStringLiteral("-progress")};
}

UpdateRun::UpdateRun(const ToolRunner& runner, qsizetype commandLineLimit, int processes)
    : runner_(runner), commandLineLimit_(commandLineLimit), processes_(std::max(processes, 1)) {}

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

UpdateResult UpdateRun::run(const UpdateRequest& request) const {
    UpdateResult result;
    const QList<int> lines = tickedLines(request);
    if (lines.isEmpty()) {
        result.kind = UpdateResult::Kind::NothingTicked;
        result.message = nothingTickedMessage();
        return result;
    }

    // A folder at a photo's name (the photo was replaced after the scan) is never handed to
    // exiftool: it would write the pictures inside it and give no line for the name itself.
    std::map<int, PhotoVerdict> verdictOf;
    QList<int> toolLines;
    QStringList toolPaths;
    QList<qint64> work;
    for (const int line : lines) {
        const QString path = listedPath(request.folder, request.photos[line].name);
        const QFileInfo file(path);
        if (file.isDir()) {
            verdictOf[line] = PhotoVerdict{false, QStringLiteral("è una cartella, non una foto")};
        } else {
            toolLines << line;
            toolPaths << path;
            work << file.size() + kWorkPerPhoto;
        }
    }

    const QStringList options = updateOptions(request);
    // Room for the list of files not written when sharing the files out.
    const ParallelRuns split =
        splitForProcesses(runner_.toolPath(kTool), options + errorListOptions(errorListTemplate()),
                          toolPaths, commandLineLimit_, processes_, work);
    // Each run lists the files it did not write in a list of its own, made empty here so that an
    // empty list means every file was written; none when it could not be made.
    std::vector<std::unique_ptr<QTemporaryFile>> lists;
    QList<QStringList> arguments;
    for (const QStringList& files : split.runs) {
        auto& list = lists.emplace_back(std::make_unique<QTemporaryFile>(errorListTemplate()));
        const bool made = list->open();
        if (made) list->close();
        arguments << options + (made ? errorListOptions(list->fileName()) : QStringList()) + files;
    }

    // Photos done: those of ended runs, and those that running ones went past.
    const int total = int(lines.size());
    const int folders = int(verdictOf.size());
    std::vector<int> started(std::size_t(split.runs.size()), 0);
    std::vector<bool> ended(std::size_t(split.runs.size()), false);
    std::vector<ProgressLines> progressLines(std::size_t(split.runs.size()));
    int shown = -1;
    const auto report = [&] {
        int done = folders;
        for (std::size_t i = 0; i < started.size(); ++i)
            done += ended[i] ? int(split.runs[qsizetype(i)].size()) : std::max(started[i] - 1, 0);
        if (done != shown && progress_) progress_(done, total);
        shown = done;
    };
    const std::vector<ParallelOutcome> outcomes = runner_.parallelRuns(
        kTool, arguments, split.atOnce,
        [&](int run, const QByteArray& chunk) {
            started[std::size_t(run)] += progressLines[std::size_t(run)].take(chunk);
            report();
        },
        [&](int run) {
            ended[std::size_t(run)] = true;
            report();
        });

    qsizetype first = 0;
    for (qsizetype run = 0; run < split.runs.size(); ++run) {
        const QStringList& files = split.runs[run];
        const ParallelOutcome& outcome = outcomes[std::size_t(run)];
        QList<PhotoVerdict> verdicts;
        if (outcome.started) {
            ++result.runs;
            QFile list(lists[std::size_t(run)]->fileName());
            std::optional<QByteArray> errorList;
            if (list.exists() && list.open(QIODevice::ReadOnly)) errorList = list.readAll();
            verdicts = judgeExiftoolRun(files, outcome.outcome, errorList);
        } else {
            verdicts.fill(PhotoVerdict{false, outcome.startError.isEmpty() ? interruptedReason()
                                                                           : outcome.startError},
                          files.size());
        }
        for (qsizetype i = 0; i < files.size(); ++i) verdictOf[toolLines[first + i]] = verdicts[i];
        first += files.size();
    }
    for (const auto& [line, verdict] : verdictOf) {
        if (verdict.written)
            result.written << line;
        else
            result.failures << PhotoFailure{line, request.photos[line].name, verdict.reason};
    }

    if (result.allWritten()) {
        result.message = doneMessage();
    } else {
        result.message = failureReport(int(lines.size()), result.failures);
        result.details = failureDetails(result.failures);
    }
    return result;
}

UpdateResult UpdateRun::confirmAndRun(const UpdateRequest& request, const Confirm& confirm) const {
    const int count = tickedCount(request);
    if (count > 0 && !confirm(confirmationTitle(), confirmationText(count))) {
        UpdateResult result;
        result.kind = UpdateResult::Kind::Cancelled;
        result.message = cancelledMessage();
        return result;
    }
    return run(request);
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
    for (int i = 0; i < failed && i < maxListed; ++i)
        report << QStringLiteral("- %1: %2").arg(failures[i].name, failures[i].reason);
    if (failed > maxListed) report << QStringLiteral("... e altre %1").arg(failed - maxListed);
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
