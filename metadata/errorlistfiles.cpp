/*
 * Builds temporary file names that carry their owner's process id, and deletes from a folder the
 * files so named whose id no longer belongs to a process.
 */
#include "metadata/errorlistfiles.h"

#include <cerrno>

#include <signal.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

const QString kPrefix = QStringLiteral("lentara-efile-");

// Whether a process of that id exists (one of another user, which refuses the probe, counts).
bool processExists(qint64 pid) { return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM); }

}  // namespace

QString errorListPattern(const QString& dir, qint64 pid) {
    return dir + QStringLiteral("/") + kPrefix + QString::number(pid) + QStringLiteral("-XXXXXX");
}

int removeOrphanErrorLists(const QString& dir) {
    static const QRegularExpression name(QStringLiteral("^lentara-efile-(\\d+)-[^/]+$"));
    int removed = 0;
    const QStringList entries = QDir(dir).entryList({kPrefix + QStringLiteral("*")},
                                                    QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& entry : entries) {
        const QRegularExpressionMatch match = name.match(entry);
        bool ok = false;
        const qint64 pid = match.hasMatch() ? match.captured(1).toLongLong(&ok) : 0;
        // An id too large for qint64 leaves ok false, so that file stays, as does one whose id has
        // meanwhile passed to another process.
        if (!ok || processExists(pid)) continue;
        if (QFile::remove(dir + QStringLiteral("/") + entry)) ++removed;
    }
    return removed;
}
