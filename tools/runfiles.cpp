/*
 * Names, creates and cleans up the temporary files that accompany exiftool runs. Each name carries
 * a process id, written by pattern() and parsed back by orphans(), so the two must agree on the
 * form. The orphan functions build on that scan: one deletes what it finds, the other sorts the
 * logs and leaves them in place. RunFile ties a file on disk to an object's lifetime, and
 * KeptConfiguration holds one such file, made on demand by ready() before options() may be called.
 */
#include "tools/runfiles.h"

#include <algorithm>
#include <cerrno>

#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPair>
#include <QRegularExpression>
#include <QTemporaryFile>

namespace {

// The kinds of file a run leaves in the temporary directory: the error lists, and the exiftool
// configuration and verbose logs of a run that keeps an undo snapshot.
const QString kListPrefix = QStringLiteral("lentara-efile-");
const QString kConfigPrefix = QStringLiteral("lentara-config-");
const QString kLogPrefix = QStringLiteral("lentara-vlog-");

// With dir "/tmp" or "/tmp/" and pid 4321, the error list pattern is
// "/tmp/lentara-efile-4321-XXXXXX"; QTemporaryFile replaces the X's with a unique ending.
QString pattern(const QString& dir, const QString& prefix, qint64 pid) {
    return dir + (dir.endsWith(u'/') ? QString() : QStringLiteral("/")) + prefix +
           QString::number(pid) + QStringLiteral("-XXXXXX");
}

// Whether a process of that id exists (one of another user, which refuses the probe, counts).
bool processExists(qint64 pid) { return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM); }

// The files of dir under those prefixes whose owner process no longer exists, with that owner.
QList<QPair<QFileInfo, qint64>> orphans(const QString& dir, const QStringList& prefixes) {
    // Repeats the kinds named by the prefix constants: a new prefix must be added here too, or its
    // files pass the filters below and are then skipped. "lentara-vlog-4321-aB3xYz" yields 4321.
    static const QRegularExpression name(
        QStringLiteral("^lentara-(?:efile|config|vlog)-(\\d+)-[^/]+$"));
    QStringList filters;
    for (const QString& prefix : prefixes) filters << prefix + QStringLiteral("*");
    QList<QPair<QFileInfo, qint64>> found;
    for (const QFileInfo& entry :
         QDir(dir).entryInfoList(filters, QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch match = name.match(entry.fileName());
        bool ok = false;
        const qint64 pid = match.hasMatch() ? match.captured(1).toLongLong(&ok) : 0;
        // A number too large for qint64 leaves ok false, so that file is kept, not taken for an
        // orphan.
        if (ok && !processExists(pid)) found.append({entry, pid});
    }
    return found;
}

}  // namespace

QString errorListPattern(const QString& dir, qint64 pid) { return pattern(dir, kListPrefix, pid); }

QString runConfigPattern(const QString& dir, qint64 pid) {
    return pattern(dir, kConfigPrefix, pid);
}

QString runConfigTemplate(const QString& dir) {
    return runConfigPattern(dir, QCoreApplication::applicationPid());
}

QString verboseLogPattern(const QString& dir, qint64 pid) { return pattern(dir, kLogPrefix, pid); }

QString verboseLogTemplate(const QString& dir) {
    return verboseLogPattern(dir, QCoreApplication::applicationPid());
}

int removeOrphanRunFiles(const QString& dir) {
    int removed = 0;
    // A file that cannot be removed is not counted and stays for a later call to try.
    for (const auto& [orphan, owner] : orphans(dir, {kListPrefix, kConfigPrefix, kLogPrefix}))
        if (QFile::remove(orphan.filePath())) ++removed;
    return removed;
}

QList<OrphanRunFile> orphanVerboseLogs(const QString& dir) {
    auto logs = orphans(dir, {kLogPrefix});
    // Logs with equal times keep the order of the directory listing.
    std::stable_sort(logs.begin(), logs.end(), [](const auto& a, const auto& b) {
        return a.first.lastModified() < b.first.lastModified();
    });
    QList<OrphanRunFile> found;
    for (const auto& [log, owner] : logs) found << OrphanRunFile{log.filePath(), owner};
    return found;
}

QString errorListTemplate(const QString& dir) {
    return errorListPattern(dir, QCoreApplication::applicationPid());
}

QStringList errorListOptions(const QString& listFile) {
    return {QStringLiteral("-efile3"), listFile, QStringLiteral("-progress")};
}

RunFile::RunFile(const QString& pattern, const QByteArray& contents)
    : file_(std::make_unique<QTemporaryFile>(pattern)) {
    // A short write counts as failure, and the flush brings out errors that buffering would hide,
    // such as a full disk. The error text is copied before reset() destroys its source and removes
    // the partial file.
    if (!file_->open() || file_->write(contents) != contents.size() || !file_->flush()) {
        failure_ = file_->errorString();
        file_.reset();
    } else {
        // Closing keeps the file and its name for exiftool to use; destroying file_ removes it.
        file_->close();
    }
}

// Defaulted here because the header only declares QTemporaryFile, and unique_ptr needs the
// complete type to delete it.
RunFile::~RunFile() = default;
RunFile::RunFile(RunFile&&) noexcept = default;

QString RunFile::fileName() const { return file_ ? file_->fileName() : QString(); }

std::optional<QByteArray> RunFile::read() const {
    if (!file_) return std::nullopt;
    // A separate handle, opened by name, reads from the start whatever another process has written
    // since.
    QFile file(file_->fileName());
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

QStringList RunErrorList::options() const {
    return made() ? errorListOptions(fileName()) : QStringList{QStringLiteral("-progress")};
}

QString unwritableConfiguration(const QString& dir, const QString& reason) {
    return QStringLiteral(
               "la configurazione di exiftool non può essere scritta nella cartella temporanea %1 "
               "(%2)")
        .arg(QDir::toNativeSeparators(dir), reason);
}

KeptConfiguration::KeptConfiguration(QString dir, QByteArray text)
    : dir_(std::move(dir)), text_(std::move(text)) {}

bool KeptConfiguration::ready() {
    // After a failed attempt made() is false, so the next call tries again under a new name; once
    // made, the same file serves every later start.
    if (!file_ || !file_->made()) file_ = std::make_unique<RunFile>(runConfigTemplate(dir_), text_);
    return file_->made();
}

QStringList KeptConfiguration::options() const {
    // file_ is null until ready() has run, so that call must come first.
    return {QStringLiteral("-config"), file_->fileName()};
}

QString KeptConfiguration::failure() const {
    return unwritableConfiguration(dir_, file_ ? file_->failure() : QString());
}
