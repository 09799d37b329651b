#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

class QTemporaryFile;

// The files in which exiftool lists the photos it did not write ("-efile3") live in the temporary
// directory for the length of a run. A Lentara that is killed leaves them behind; their names
// carry the owner's process id so that a later start can tell which are orphans.

// The QTemporaryFile pattern for such a file of the process pid in dir:
// "<dir>/lentara-efile-<pid>-XXXXXX".
QString errorListPattern(const QString& dir, qint64 pid);
// The same for the exiftool configuration of a run (ExactValuesConfig), which is left behind the
// same way: "<dir>/lentara-config-<pid>-XXXXXX"; and that pattern for this process in the
// temporary directory.
QString runConfigPattern(const QString& dir, qint64 pid);
QString runConfigTemplate();
// And for the verbose log of one exiftool (VerboseLog): "<dir>/lentara-vlog-<pid>-XXXXXX".
QString verboseLogPattern(const QString& dir, qint64 pid);
QString verboseLogTemplate();

// Removes the files of dir named after those patterns whose owner process no longer exists; files
// of a running process (this one included) and names of any other form are left. Returns how
// many were removed.
int removeOrphanRunFiles(const QString& dir);

// The options, after the others and before the photos, that have exiftool list every photo it
// did not write in listFile and report each photo it starts on; and the name pattern of that
// file, as long as the names made from it.
QStringList errorListOptions(const QString& listFile);
QString errorListTemplate();

// The list of one exiftool process of a writing run, made empty in the temporary directory so
// that an empty list means every file was written, and removed with this object.
class RunErrorList {
  public:
    RunErrorList();
    ~RunErrorList();
    RunErrorList(RunErrorList&&) noexcept;

    // errorListOptions() of the file; when it could not be made, only "-progress".
    QStringList options() const;
    // What exiftool listed; nothing when the file could not be made or read.
    std::optional<QByteArray> read() const;

  private:
    std::unique_ptr<QTemporaryFile> file_;
};
