#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

class QTemporaryFile;

// The files a writing run keeps in the temporary directory for its length: the lists in which
// exiftool names the photos it did not write ("-efile3"), and the exiftool configuration and
// verbose logs of a run that keeps an undo snapshot. A Lentara that is killed leaves them behind;
// their names carry the owner's process id so that a later start can tell which are orphans.

// The QTemporaryFile pattern for such a file of the process pid in dir:
// "<dir>/lentara-efile-<pid>-XXXXXX".
QString errorListPattern(const QString& dir, qint64 pid);
// The same for the exiftool configuration of a run (ExactValuesConfig), which is left behind the
// same way: "<dir>/lentara-config-<pid>-XXXXXX"; and that pattern for this process in the
// temporary directory.
QString runConfigPattern(const QString& dir, qint64 pid);
QString runConfigTemplate(const QString& dir);
// And for the verbose log of one exiftool (VerboseLog): "<dir>/lentara-vlog-<pid>-XXXXXX".
QString verboseLogPattern(const QString& dir, qint64 pid);
QString verboseLogTemplate(const QString& dir);

// Removes the files of dir named after those patterns whose owner process no longer exists; files
// of a running process (this one included) and names of any other form are left. Returns how
// many were removed.
int removeOrphanRunFiles(const QString& dir);
// A run file whose owner process no longer exists.
struct OrphanRunFile {
    QString path;
    qint64 owner = 0;  // the process id in its name
};
// The verbose logs of dir whose owner process no longer exists, the least recently written first.
QList<OrphanRunFile> orphanVerboseLogs(const QString& dir);

// The options, after the others and before the photos, that have exiftool list every photo it
// did not write in listFile and report each photo it starts on; and the name pattern of that
// file, as long as the names made from it.
QStringList errorListOptions(const QString& listFile);
QString errorListTemplate(const QString& dir);

// One such file, made afresh from a pattern above with the given contents (else empty), and
// removed with this object.
class RunFile {
  public:
    RunFile(const QString& pattern, const QByteArray& contents);
    ~RunFile();
    RunFile(RunFile&&) noexcept;

    bool made() const { return bool(file_); }
    QString fileName() const;  // empty when the file could not be made
    // Why the file could not be made, in the system's words; empty when it was.
    const QString& failure() const { return failure_; }
    // What the file holds now; nothing when it could not be made or read.
    std::optional<QByteArray> read() const;

  private:
    std::unique_ptr<QTemporaryFile> file_;
    QString failure_;
};

// Why exiftool's configuration could not be written into the temporary directory dir: "la
// configurazione di exiftool non può essere scritta nella cartella temporanea <dir> (<reason>)".
QString unwritableConfiguration(const QString& dir, const QString& reason);

// The configuration of exiftools kept running, written into the temporary directory dir when
// first needed, and again at each need while it could not be (the directory full). Without it
// such an exiftool would not end with this program (exiftoolconfig.h).
class KeptConfiguration {
  public:
    KeptConfiguration(QString dir, QByteArray text);
    // Makes the file when it is not there; whether it is.
    bool ready();
    // {"-config", file}; call when ready().
    QStringList options() const;
    // unwritableConfiguration() of the last attempt.
    QString failure() const;

  private:
    QString dir_;
    QByteArray text_;
    std::unique_ptr<RunFile> file_;
};

// The list of one exiftool process of a writing run, made empty so that an empty list means every
// file was written.
class RunErrorList : public RunFile {
  public:
    explicit RunErrorList(const QString& dir) : RunFile(errorListTemplate(dir), {}) {}
    // errorListOptions() of the file; when it could not be made, only "-progress".
    QStringList options() const;
};
