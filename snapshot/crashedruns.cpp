#include "snapshot/crashedruns.h"

#include <cerrno>
#include <exception>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <QList>
#include <QMap>

#include "snapshot/exactvalues.h"
#include "snapshot/undosnapshot.h"
#include "tools/runfiles.h"

namespace {

// The logs of one run: those of one program, naming one snapshot file.
struct CrashedRun {
    qint64 owner = 0;
    QStringList logs;
};

// Whether an exiftool still holds the log locked, that is, still runs.
bool stillWritten(const QString& log) {
    const int fd = ::open(QFile::encodeName(log).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The photos a run's logs tell of whole; a photo exiftool told of no change (one it could not
// read) was not written.
QList<SnapshotPhoto> photosOfRun(const CrashedRun& run) {
    QList<SnapshotPhoto> photos;
    for (const QString& log : run.logs) {
        for (const LoggedPhoto& logged : readVerboseLog(contents(log))) {
            const SnapshotPhoto& photo = logged.photo;
            if (logged.complete &&
                !(photo.restorable() && photo.tags.isEmpty() && photo.created.isEmpty()))
                photos << photo;
        }
    }
    return photos;
}

void removeLogs(const CrashedRun& run) {
    for (const QString& log : run.logs) QFile::remove(log);
}

}  // namespace

CrashedRunsOutcome keepSnapshotsOfCrashedRuns(const QString& dir) {
    // Per snapshot file, its runs in the order of their newest log: the last is the run to undo.
    QMap<QString, QList<CrashedRun>> runsOf;
    for (const OrphanRunFile& log : orphanVerboseLogs(dir)) {
        QFile file(log.path);
        const QByteArray head = file.open(QIODevice::ReadOnly) ? file.readLine(64 * 1024) : "";
        QList<CrashedRun>& runs = runsOf[snapshotFileOfLog(head).value_or(QString())];
        CrashedRun run{log.owner, {}};
        for (qsizetype i = 0; i < runs.size(); ++i) {
            if (runs[i].owner == log.owner) {
                run = runs.takeAt(i);
                break;
            }
        }
        run.logs << log.path;
        runs << run;
    }
    CrashedRunsOutcome outcome;
    for (auto it = runsOf.begin(); it != runsOf.end(); ++it) {
        QList<CrashedRun>& runs = *it;
        const CrashedRun last = runs.takeLast();
        for (const CrashedRun& earlier : runs) removeLogs(earlier);
        if (it.key().isEmpty()) {
            removeLogs(last);
            continue;
        }
        bool written = false;
        for (const QString& log : last.logs) written = written || stillWritten(log);
        if (written) {
            outcome.pending = true;
            continue;
        }
        QList<SnapshotPhoto> photos = photosOfRun(last);
        if (!photos.isEmpty()) {
            stampPhotos(photos);
            try {
                saveSnapshot(UndoSnapshot{photos}, it.key());
            } catch (const std::exception& e) {
                outcome.failures << QStringLiteral(
                                        "L'aggiornamento rimasto interrotto non potrà essere "
                                        "annullato: ") +
                                        QString::fromUtf8(e.what());
            }
        }
        removeLogs(last);
    }
    return outcome;
}
