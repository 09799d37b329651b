#include "metadata/crashedruns.h"

#include <exception>

#include <QFile>
#include <QFileInfo>
#include <QList>

#include "metadata/exactvalues.h"
#include "metadata/runfiles.h"
#include "metadata/undosnapshot.h"

namespace {

// The logs of one run: those of one program, naming one snapshot file.
struct CrashedRun {
    QString owner;  // "lentara-vlog-<pid>-"
    QString snapshotFile;
    QList<SnapshotPhoto> photos;
    QStringList logs;
};

// The photos one log tells of, in its order.
QList<SnapshotPhoto> photosOfLog(const QByteArray& log) {
    QStringList paths;
    for (const QByteArray& line : log.split('\n'))
        if (line.startsWith("======== ")) paths << QString::fromUtf8(line.mid(9));
    SnapshotCollector collector(paths, {});
    collector.take(log);
    QList<SnapshotPhoto> photos = collector.finish(paths);
    // A photo exiftool told nothing of changing (one it could not read) was not written.
    photos.removeIf([](const SnapshotPhoto& photo) {
        return photo.restorable() && photo.tags.isEmpty() && photo.created.isEmpty();
    });
    return photos;
}

}  // namespace

QStringList keepSnapshotsOfCrashedRuns(const QString& dir) {
    QList<CrashedRun> runs;  // in the order of their newest log
    for (const QString& path : orphanVerboseLogs(dir)) {
        QFile file(path);
        const QByteArray log = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        const QString name = QFileInfo(path).fileName();
        const QString owner = name.left(name.lastIndexOf(u'-') + 1);
        const QString snapshotFile = snapshotFileOfLog(log).value_or(QString());
        CrashedRun run{owner, snapshotFile, {}, {}};
        for (qsizetype i = 0; i < runs.size(); ++i) {
            if (runs[i].owner == owner && runs[i].snapshotFile == snapshotFile) {
                run = runs.takeAt(i);
                break;
            }
        }
        if (!snapshotFile.isEmpty()) run.photos += photosOfLog(log);
        run.logs << path;
        runs << run;
    }
    QStringList failures;
    for (CrashedRun& run : runs) {
        if (!run.photos.isEmpty()) {
            stampPhotos(run.photos);
            try {
                saveSnapshot(UndoSnapshot{run.photos}, run.snapshotFile);
            } catch (const std::exception& e) {
                failures << QStringLiteral(
                                "L'aggiornamento rimasto interrotto non potrà essere annullato: ") +
                                QString::fromUtf8(e.what());
            }
        }
        for (const QString& log : run.logs) QFile::remove(log);
    }
    return failures;
}
