#include "writing/exiftoolreport.h"

#include <algorithm>
#include <functional>
#include <iterator>

#include <QRegularExpression>
#include <QSet>

namespace {

const QString kErrorPrefix = QStringLiteral("Error: ");
const QString kWarningPrefix = QStringLiteral("Warning: ");
// Lines starting with these words are exiftool's errors and warnings, "Error opening ..." too.
const QString kErrorWord = QStringLiteral("Error");
const QString kWarningWord = QStringLiteral("Warning");
const QString kPathSeparator = QStringLiteral(" - ");
const QByteArray kStartMark = "======== ";

// How many of exiftool's other lines a general failure quotes.
constexpr int kQuotedLines = 3;

std::optional<int> summaryCount(const QString& line, const QRegularExpression& pattern) {
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch()) return std::nullopt;
    bool ok = false;
    const int count = match.captured(1).toInt(&ok);
    return ok ? std::optional<int>(count) : std::nullopt;
}

// The photo a line names: the longest path that ends the line after " - ".
const QString* namedPath(const QString& line, qsizetype from, const QSet<QString>& paths) {
    for (;;) {
        const qsizetype at = line.indexOf(kPathSeparator, from);
        if (at < 0) return nullptr;
        const auto path = paths.constFind(line.mid(at + kPathSeparator.size()));
        if (path != paths.cend()) return &*path;
        from = at + 1;
    }
}

// Whether the text at `at` can end a path named inside a line: the line's end, a blank, a
// punctuation mark, or exiftool's temporary file beside the photo ("<photo>_exiftool_tmp").
// "/f/a.jpg.bak" does not name "/f/a.jpg".
bool endsAName(const QString& line, qsizetype at) {
    static const QString kTempSuffix = QStringLiteral("_exiftool_tmp");
    if (at == line.size()) return true;
    const QChar next = line.at(at);
    if (next.isSpace() || QStringLiteral(":,;)]'\"").contains(next)) return true;
    if (next == u'.') return at + 1 == line.size() || line.at(at + 1).isSpace();
    return QStringView(line).mid(at).startsWith(kTempSuffix);
}

// The longest path of the run that a line names anywhere, e.g. "Error opening <path> for writing".
const QString* mentionedPath(const QString& line, const QStringList& paths) {
    const QString* found = nullptr;
    for (const QString& path : paths) {
        if (path.isEmpty() || (found && found->size() >= path.size())) continue;
        for (qsizetype at = line.indexOf(path); at >= 0; at = line.indexOf(path, at + 1)) {
            if (endsAName(line, at + path.size())) {
                found = &path;
                break;
            }
        }
    }
    return found;
}

// "Error: reason", "Error opening ...", "Warning: reason": what is exiftool's own wording.
QString ownWording(const QString& line, const QString& prefix) {
    return line.startsWith(prefix) ? line.mid(prefix.size()) : line;
}

QString generalFailure(const ToolOutcome& outcome, const ExiftoolReport& report) {
    QString reason = QStringLiteral("exiftool è terminato con codice %1").arg(outcome.exitCode);
    // The lines that name no file, then the errors placed only by the file under way: what
    // exiftool said when it broke down.
    QStringList lines = report.otherLines;
    for (const QString& path : report.started) {
        if (report.errorsByPosition.contains(path)) lines << report.errors.value(path);
    }
    const QStringList quoted = lines.mid(0, kQuotedLines);
    if (!quoted.isEmpty()) reason += QStringLiteral(": ") + quoted.join(QStringLiteral("; "));
    return reason;
}

// Files one of exiftool's error and warning lines, whatever its wording, under its photo: the path
// after " - ", else a path named in the line, else the file exiftool was handling when it said it
// (current). Whether the line was one and found its photo.
bool fileUnderPhoto(ExiftoolReport& report, const QString& line, const QSet<QString>& known,
                    const QStringList& paths, const QString* current) {
    const bool error = line.startsWith(kErrorWord);
    if (!error && !line.startsWith(kWarningWord)) return false;
    const QString& prefix = error ? kErrorPrefix : kWarningPrefix;
    QHash<QString, QString>& reasons = error ? report.errors : report.warnings;
    QString reason;
    const QString* path = line.startsWith(prefix) ? namedPath(line, prefix.size(), known) : nullptr;
    if (path) {
        reason = line.mid(prefix.size(),
                          line.size() - prefix.size() - kPathSeparator.size() - path->size());
    } else if ((path = mentionedPath(line, paths)) || (path = current)) {
        reason = ownWording(line, prefix);
    }
    if (!path) return false;
    if (!reasons.contains(*path)) {
        reasons.insert(*path, reason);
        if (error && path == current && !line.contains(*path))
            report.errorsByPosition.insert(*path);
    }
    return true;
}

}  // namespace

ExiftoolReport ExiftoolReport::parse(const QByteArray& output, const QStringList& paths) {
    static const QRegularExpression updated(QStringLiteral(R"(^\s*(\d+) image files? updated$)"));
    static const QRegularExpression unchanged(
        QStringLiteral(R"(^\s*(\d+) image files? unchanged$)"));
    static const QRegularExpression failed(
        QStringLiteral(R"(^\s*(\d+) files? weren't updated due to errors$)"));

    const QSet<QString> known(paths.cbegin(), paths.cend());
    ExiftoolReport report;
    const QString* current = nullptr;  // the file of the last "========" line, if one of paths
    for (QByteArray raw : output.split('\n')) {
        if (raw.endsWith('\r')) raw.chop(1);
        const QString line = QString::fromUtf8(raw);
        if (line.trimmed().isEmpty()) continue;
        if (raw.startsWith(kStartMark)) {
            // The name as passed, then " [n/N]"; a name may hold " [" itself.
            QString path = line.mid(kStartMark.size());
            static const QRegularExpression count(QStringLiteral(R"( \[\d+/\d+\]$)"));
            if (!known.contains(path)) path.remove(count);
            const auto found = known.constFind(path);
            current = found != known.cend() ? &*found : nullptr;
            if (current) {
                report.started << path;
                continue;
            }
        }
        if (fileUnderPhoto(report, line, known, paths, current)) continue;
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

int ProgressLines::take(const QByteArray& chunk) {
    int started = 0;
    for (const char c : chunk) {
        if (c == '\n') {
            if (head_ == kStartMark) ++started;
            head_.clear();
        } else if (head_.size() < kStartMark.size()) {
            head_ += c;
        }
    }
    return started;
}

ParallelProgress::ParallelProgress(const QList<qsizetype>& filesPerRun) {
    for (const qsizetype files : filesPerRun) runs_.append(Run{files, 0, false, {}});
}

void ParallelProgress::output(int run, const QByteArray& chunk) {
    runs_[run].started += runs_[run].lines.take(chunk);
    recount();
}

void ParallelProgress::ended(int run) {
    runs_[run].ended = true;
    recount();
}

void ParallelProgress::recount() {
    done_ = 0;
    for (const Run& run : runs_) done_ += run.ended ? int(run.files) : std::max(run.started - 1, 0);
}

QString interruptedReason() { return QStringLiteral("aggiornamento interrotto"); }

QString crashedReason() { return QStringLiteral("exiftool si è interrotto in modo anomalo"); }

QSet<QString> listedPaths(const QByteArray& errorList, const QStringList& paths) {
    // Matched whole, so a name holding a line break is still found.
    const QByteArray lines = '\n' + errorList + (errorList.endsWith('\n') ? "" : "\n");
    QSet<QString> listed;
    for (const QString& path : paths) {
        if (lines.contains('\n' + path.toUtf8() + '\n')) listed.insert(path);
    }
    return listed;
}

namespace {

// Why the photos exiftool did not name were not written; empty when they were.
QString unnamedPhotosReason(const ToolOutcome& outcome, const ExiftoolReport& report,
                            const QStringList& paths, const QSet<QString>& listed,
                            const std::function<bool(const QString&)>& notWritten) {
    if (outcome.cancelled) return interruptedReason();
    if (outcome.endedBySignal()) return crashedReason();
    if (outcome.exitCode != 0 && listed.isEmpty() &&
        report.errors.size() == report.errorsByPosition.size())
        return generalFailure(outcome, report);
    qsizetype unnamed = 0;
    for (const QString& path : paths)
        if (!notWritten(path)) ++unnamed;
    if (report.updated ? *report.updated >= unnamed : outcome.exitCode == 0) return {};
    // exiftool's count and its names disagree: which of the unnamed were written is unknown.
    if (report.updated)
        return QStringLiteral(
                   "esito incerto: exiftool conta %1 foto aggiornate su %2 ma non "
                   "nomina le altre")
            .arg(*report.updated)
            .arg(paths.size());
    return QStringLiteral("exiftool non ha confermato l'aggiornamento");
}

}  // namespace

QList<PhotoVerdict> judgeExiftoolRun(const QStringList& paths, const ToolOutcome& outcome,
                                     const std::optional<QByteArray>& errorList) {
    QByteArray output = outcome.output;
    // Output cut short may end inside a line, whose path would be cut too.
    if (outcome.outputBytes > output.size() && !output.endsWith('\n'))
        output.truncate(output.lastIndexOf('\n') + 1);
    const ExiftoolReport report = ExiftoolReport::parse(output, paths);
    // Of a stopped run, the photos exiftool went past are done with, the list naming them.
    QSet<QString> done;
    if (outcome.cancelled && !report.started.isEmpty())
        done = QSet<QString>(report.started.cbegin(), std::prev(report.started.cend()));
    const bool listComplete = errorList && !outcome.cancelled && !outcome.endedBySignal();
    const QSet<QString> listed = listComplete || (errorList && !done.isEmpty())
                                     ? listedPaths(*errorList, paths)
                                     : QSet<QString>();
    const auto notWritten = [&](const QString& path) {
        return listed.contains(path) || report.errors.contains(path);
    };

    const QString unnamedReason = unnamedPhotosReason(outcome, report, paths, listed, notWritten);

    QList<PhotoVerdict> verdicts;
    verdicts.reserve(paths.size());
    for (const QString& path : paths) {
        const auto error = report.errors.constFind(path);
        const auto warning = report.warnings.constFind(path);
        if (error != report.errors.cend() && report.errorsByPosition.contains(path) &&
            unnamedReason.startsWith(u"exiftool è terminato"))
            verdicts << PhotoVerdict{false, unnamedReason};
        else if (error != report.errors.cend())
            verdicts << PhotoVerdict{false, *error};
        else if (listed.contains(path))
            verdicts << PhotoVerdict{false, warning != report.warnings.cend()
                                                ? *warning
                                                : QStringLiteral("lasciata invariata da exiftool")};
        else if (!unnamedReason.isEmpty() && !done.contains(path))
            verdicts << PhotoVerdict{false, unnamedReason};
        else
            verdicts << PhotoVerdict{true, QString()};
    }
    return verdicts;
}

std::optional<QString> photoUnderWay(const QStringList& paths, const ToolOutcome& outcome) {
    if (!outcome.cancelled && !outcome.endedBySignal()) return std::nullopt;
    const QStringList started = ExiftoolReport::parse(outcome.output, paths).started;
    if (started.isEmpty()) return std::nullopt;
    return started.last();
}

QStringList listedLines(const QStringList& lines, int maxListed) {
    QStringList listed;
    for (qsizetype i = 0; i < lines.size() && i < maxListed; ++i)
        listed << QStringLiteral("- ") + lines[i];
    if (lines.size() > maxListed)
        listed << QStringLiteral("... e altre %1").arg(lines.size() - maxListed);
    return listed;
}
