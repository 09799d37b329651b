/*
 * Turns the text and exit state of one exiftool run into a verdict for each photo. The parser
 * sorts the lines into errors tied to a photo, summary counts and the rest; the judge then settles
 * on one shared reason for the photos that no error names, or on none if the run accounts for
 * them. A photo's own error comes before the shared reason. The photos themselves are not looked
 * at.
 */
#include "metadata/exiftoolreport.h"

#include <QRegularExpression>
#include <QSet>

namespace {

const QString kErrorPrefix = QStringLiteral("Error: ");
const QString kPathSeparator = QStringLiteral(" - ");

// How many of exiftool's other lines a general failure quotes.
constexpr int kQuotedLines = 3;

std::optional<int> summaryCount(const QString& line, const QRegularExpression& pattern) {
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch()) return std::nullopt;
    bool ok = false;
    const int count = match.captured(1).toInt(&ok);
    return ok ? std::optional<int>(count) : std::nullopt;
}

// The photo an error line names: the longest path that ends the line after " - ".
const QString* namedPath(const QString& line, const QSet<QString>& paths) {
    // Searching from the left makes the first match the longest path: in "Error: a - /p/x - y.jpg"
    // the tail "/p/x - y.jpg" is tried before "y.jpg".
    qsizetype from = kErrorPrefix.size();
    for (;;) {
        const qsizetype at = line.indexOf(kPathSeparator, from);
        if (at < 0) return nullptr;
        const auto path = paths.constFind(line.mid(at + kPathSeparator.size()));
        if (path != paths.cend()) return &*path;
        // Moves one character on rather than past the separator, so that in " - - " both
        // separators, which share a space, are tried.
        from = at + 1;
    }
}

QString generalFailure(const ToolOutcome& outcome, const ExiftoolReport& report) {
    QString reason = QStringLiteral("exiftool è terminato con codice %1").arg(outcome.exitCode);
    const QStringList quoted = report.otherLines.mid(0, kQuotedLines);
    if (!quoted.isEmpty()) reason += QStringLiteral(": ") + quoted.join(QStringLiteral("; "));
    return reason;
}

}  // namespace

ExiftoolReport ExiftoolReport::parse(const QByteArray& output, const QStringList& paths) {
    static const QRegularExpression updated(QStringLiteral(R"(^\s*(\d+) image files? updated$)"));
    static const QRegularExpression unchanged(
        QStringLiteral(R"(^\s*(\d+) image files? unchanged$)"));
    static const QRegularExpression failed(
        QStringLiteral(R"(^\s*(\d+) files? weren't updated due to errors$)"));

    // namedPath() returns a pointer into this set, so the set must stay alive and unchanged while
    // the lines are read.
    const QSet<QString> known(paths.cbegin(), paths.cend());
    ExiftoolReport report;
    for (QByteArray raw : output.split('\n')) {
        if (raw.endsWith('\r')) raw.chop(1);
        const QString line = QString::fromUtf8(raw);
        if (line.trimmed().isEmpty()) continue;
        if (line.startsWith(kErrorPrefix)) {
            if (const QString* path = namedPath(line, known)) {
                if (!report.errors.contains(*path)) {
                    report.errors.insert(*path, line.mid(kErrorPrefix.size(),
                                                         line.size() - kErrorPrefix.size() -
                                                             kPathSeparator.size() - path->size()));
                }
                // A second error for the same photo ends here and does not reach otherLines; an
                // error that names no known path goes on to the tests below.
                continue;
            }
        }
        if (auto count = summaryCount(line, updated)) {
            report.updated = count;
        } else if (auto count = summaryCount(line, unchanged)) {
            report.unchanged = count;
        } else if (auto count = summaryCount(line, failed)) {
            report.failed = count;
        } else {
            report.otherLines << line.trimmed();
        }
    }
    return report;
}

QList<PhotoVerdict> judgeExiftoolRun(const QStringList& paths, const ToolOutcome& outcome) {
    QByteArray output = outcome.output;
    // Output cut short may end inside a line, whose path would be cut too.
    if (outcome.outputBytes > output.size() && !output.endsWith('\n'))
        output.truncate(output.lastIndexOf('\n') + 1);
    // If output that was cut short held no line end at all, lastIndexOf() gave -1 and the
    // truncation has emptied it, so the report is empty too.
    const ExiftoolReport report = ExiftoolReport::parse(output, paths);

    QString unnamedReason;  // empty: photos exiftool did not name were written
    if (outcome.cancelled) {
        unnamedReason = QStringLiteral("aggiornamento annullato");
    } else if (outcome.crashed) {
        unnamedReason = QStringLiteral("exiftool si è interrotto in modo anomalo");
    } else if (outcome.exitCode != 0 && report.errors.isEmpty()) {
        unnamedReason = generalFailure(outcome, report);
    } else {
        qsizetype unnamed = 0;
        for (const QString& path : paths) {
            if (!report.errors.contains(path)) ++unnamed;
        }
        // With 5 photos and 2 named errors, 3 are unnamed: a summary of 3 updated confirms them,
        // while one of 2 confirms none, since nothing tells which photo is missing. Without that
        // summary line only exit code 0 confirms.
        const bool confirmed = report.updated ? *report.updated >= unnamed : outcome.exitCode == 0;
        if (!confirmed) {
            unnamedReason =
                report.unchanged.value_or(0) > 0
                    ? QStringLiteral("exiftool ha lasciato invariate %1 foto senza indicare quali")
                          .arg(*report.unchanged)
                    : QStringLiteral("exiftool non ha confermato l'aggiornamento");
        }
    }

    QList<PhotoVerdict> verdicts;
    verdicts.reserve(paths.size());
    for (const QString& path : paths) {
        const auto error = report.errors.constFind(path);
        if (error != report.errors.cend())
            verdicts << PhotoVerdict{false, *error};
        else if (!unnamedReason.isEmpty())
            verdicts << PhotoVerdict{false, unnamedReason};
        else
            verdicts << PhotoVerdict{true, QString()};
    }
    return verdicts;
}
