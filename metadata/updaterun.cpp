#include "metadata/updaterun.h"

#include <map>
#include <stdexcept>

#include <QFileInfo>
#include <QStringList>

#include "metadata/exiftoolreport.h"

namespace {

const QString kTool = QStringLiteral("exiftool");

}  // namespace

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
    const QList<QStringList> runs =
        toolPaths.isEmpty()
            ? QList<QStringList>()
            : splitIntoRuns(runner_.toolPath(kTool), options, toolPaths, commandLineLimit_);
    QString stopReason;  // once set, the remaining runs are not started
    qsizetype first = 0;
    for (const QStringList& files : runs) {
        QList<PhotoVerdict> verdicts;
        if (stopReason.isEmpty()) {
            try {
                const ToolOutcome outcome = runner_.waitingRun(kTool, options + files);
                ++result.runs;
                verdicts = judgeExiftoolRun(files, outcome);
                if (outcome.cancelled) stopReason = QStringLiteral("aggiornamento annullato");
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

    result.message =
        result.allWritten() ? doneMessage() : failureReport(int(lines.size()), result.failures);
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
