/*
 * Measures what a command line costs the system and cuts a file list into runs that fit. The limit
 * and the cost of a command line are counted with the same measure per string, so the two can be
 * compared directly. Splitting for several processes first divides the files by expected work,
 * then cuts each share by size.
 */
#include "writing/commandlinelimit.h"

#include <algorithm>
#include <cmath>

#include <unistd.h>

#include <QProcessEnvironment>

namespace {

constexpr qsizetype kSafetyMargin = 8192;
// The smallest limit POSIX allows, for a system that does not tell.
constexpr qsizetype kFallbackLimit = 4096 * 32;

qsizetype stringBytes(const QString& text) {
    // Counts UTF-8 bytes, not characters: with 8-byte pointers "è.jpg" takes 6 + 1 + 8 = 15.
    return text.toUtf8().size() + 1 + qsizetype(sizeof(char*));
}

}  // namespace

qsizetype systemCommandLineLimit() {
    const long systemLimit = sysconf(_SC_ARG_MAX);
    qsizetype limit = systemLimit > 0 ? qsizetype(systemLimit) : kFallbackLimit;
    for (const QString& entry : QProcessEnvironment::systemEnvironment().toStringList())
        limit -= stringBytes(entry);
    // The pointer is the null that closes the environment's array. A very large environment can
    // make the result negative; splitIntoRuns then gives each file its own run.
    limit -= qsizetype(sizeof(char*)) + kSafetyMargin;
    return limit;
}

qsizetype commandLineBytes(const QString& program, const QStringList& arguments) {
    qsizetype bytes = stringBytes(program) + qsizetype(sizeof(char*));  // and the closing null
    for (const QString& argument : arguments) bytes += stringBytes(argument);
    return bytes;
}

QList<QStringList> splitIntoRuns(const QString& program, const QStringList& options,
                                 const QStringList& files, qsizetype limit) {
    // The options are only counted here; the returned lists hold files alone.
    const qsizetype fixed = commandLineBytes(program, options);
    QList<QStringList> runs;
    QStringList current;
    qsizetype used = fixed;
    for (const QString& file : files) {
        const qsizetype cost = stringBytes(file);
        // The check for an empty run keeps an oversized first file from producing a run without
        // files.
        if (!current.isEmpty() && used + cost > limit) {
            runs << current;
            current.clear();
            used = fixed;
        }
        current << file;
        used += cost;
    }
    if (!current.isEmpty()) runs << current;
    return runs;
}

ParallelRuns splitForProcesses(const QString& program, const QStringList& options,
                               const QStringList& files, qsizetype limit, int processes,
                               const QList<qint64>& work) {
    Q_ASSERT(work.isEmpty() || work.size() == files.size());
    processes = std::max(processes, 1);
    const auto workOf = [&work](qsizetype file) {
        return work.isEmpty() ? 1.0 : double(work[file]);
    };
    double left = 0;
    for (qsizetype file = 0; file < files.size(); ++file) left += workOf(file);
    ParallelRuns split;
    qsizetype first = 0;
    for (int shares = processes; shares > 0 && first < files.size(); --shares) {
        // An equal part of the work left, ending where it comes closest; the last takes the rest.
        const double target = left / shares;
        qsizetype end = first;
        double taken = 0;
        // Each share takes at least one file, and a tie takes the next file too. Work 3, 1, 1, 1
        // for two processes: the target is 6 / 2 = 3, so the first file stands alone and the other
        // three follow.
        while (end < files.size() &&
               (shares == 1 || end == first ||
                std::abs(taken + workOf(end) - target) <= std::abs(taken - target)))
            taken += workOf(end++);
        split.runs += splitIntoRuns(program, options, files.mid(first, end - first), limit);
        left -= taken;
        first = end;
    }
    // Without files there are no runs, yet this stays 1.
    split.atOnce = int(std::clamp<qsizetype>(split.runs.size(), 1, processes));
    return split;
}
