#include "metadata/updaterun.h"

#include <map>
#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryFile>

#include "metadata/exiftoolreport.h"

namespace {

const QString kTool = QStringLiteral("exiftool");

// One run of exiftool with its list of the files it did not write ("-efile3"), made empty here
// so that an empty list means every file was written.
struct ListedRun {
    ToolOutcome outcome;
    std::optional<QByteArray> errorList;  // none when the list could not be made or read
};

ListedRun runWithErrorList(const ToolRunner& runner, const QStringList& options,
                           const QStringList& files) {
    QTemporaryFile list(errorListTemplate());
    const bool made = list.open();
    if (made) list.close();
    QStringList arguments = options;
    if (made) arguments << errorListOptions(list.fileName());
    ListedRun run{runner.waitingRun(kTool, arguments + files), std::nullopt};
    QFile written(list.fileName());
    if (made && written.open(QIODevice::ReadOnly)) run.errorList = written.readAll();
    return run;
}

}  // namespace

QString errorListTemplate() { return QDir::tempPath() + QStringLiteral("/lentara-efile-XXXXXX"); }

QStringList errorListOptions(const QString& listFile) {
    return {QStringLiteral("-efile3"), listFile};
}

UpdateRun::UpdateRun(const ToolRunner& runner, qsizetype commandLineLimit)
    : runner_(runner), commandLineLimit_(commandLineLimit) {}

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
    for (const int line : lines) {
        const QString path = photoPath(request.folder, request.photos[line].name);
        if (QFileInfo(path).isDir()) {
            verdictOf[line] = PhotoVerdict{false, QStringLiteral("è una cartella, non una foto")};
        } else {
            toolLines << line;
            toolPaths << path;
        }
    }

    const QStringList options = updateOptions(request);
    // Room for the list of files not written when sharing the files out.
    const QStringList sizedOptions = options + errorListOptions(errorListTemplate());
    const QList<QStringList> runs =
        toolPaths.isEmpty()
            ? QList<QStringList>()
            : splitIntoRuns(runner_.toolPath(kTool), sizedOptions, toolPaths, commandLineLimit_);
    QString stopReason;  // once set, the remaining runs are not started
    qsizetype first = 0;
    for (const QStringList& files : runs) {
        QList<PhotoVerdict> verdicts;
        if (stopReason.isEmpty()) {
            try {
                const ListedRun run = runWithErrorList(runner_, options, files);
                ++result.runs;
                verdicts = judgeExiftoolRun(files, run.outcome, run.errorList);
                if (run.outcome.cancelled) stopReason = QStringLiteral("aggiornamento annullato");
            } catch (const std::runtime_error& error) {
                if (result.runs == 0) throw;  // nothing written yet: the error is the outcome
                verdicts.fill(PhotoVerdict{false, QString::fromUtf8(error.what())}, files.size());
            }
        } else {
            verdicts.fill(PhotoVerdict{false, stopReason}, files.size());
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
