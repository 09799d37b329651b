#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "metadata/runfiles.h"

// exiftool's verbose writing prints every value with the bytes outside printable ASCII as "."
// (Image::ExifTool::Printable), so an old "Müller" reads "M..ller" and cannot be written back.
// A run that keeps an undo snapshot therefore loads a small exiftool configuration of its own
// (Perl, given with "-config" ahead of every other argument) that replaces the routine printing a
// written tag's old and new value, Image::ExifTool::VerboseValue (Writer.pl), by one that prints
// the value whole: a leading \x01, a byte exiftool's own form never holds, then the value's bytes
// with NUL dropped as exiftool does, and control bytes, bytes from 0x7f and "\" as "\xHH". Every
// other line stays exiftool's own. Given a VerboseLog, exiftool also writes what it says of each
// photo there, "======== <photo>" first, and flushes it once it has written the new photo
// (Image::ExifTool::WriteInfo), before the copy that replaces the old one: an exiftool killed
// mid-run has told of every photo it wrote, and the program is not woken for every photo as it
// would be by each verbose line on standard output (which costs the run a fifth more). Standard
// output itself is flushed line by line, as exiftool does with "-progress" without "-v", so that
// the progress lines still come photo by photo. Should an
// exiftool not have that routine, the configuration
// changes nothing and the values come in exiftool's own form, which readPrintedValue() tells.
// "-config" also sets aside the user's own ~/.ExifTool_config, so this one loads it in turn
// (from $EXIFTOOL_HOME or $HOME, as exiftool looks for it).
QByteArray exactValuesConfigText();

// The first line of a verbose log: "#lentara-undo <snapshot file, percent-encoded>", a line the
// snapshot collector passes over; and the snapshot file a log's first line names, if it does.
QByteArray verboseLogHeader(const QString& snapshotFile);
std::optional<QString> snapshotFileOfLog(const QByteArray& log);

// The configuration for one run, written afresh in the temporary directory (runConfigTemplate())
// and removed with this object.
class ExactValuesConfig : public RunFile {
  public:
    ExactValuesConfig() : RunFile(runConfigTemplate(), exactValuesConfigText()) {}
    // {"-config", file}, to come first; nothing when the file could not be made, and the run
    // then reads exiftool's own form.
    QStringList options() const;
};

// The file one exiftool of a run writes its account of each photo to, made empty in the
// temporary directory (verboseLogTemplate()) and removed with this object.
// Its first line (verboseLogHeader()) names the snapshot file the run keeps, so that the account
// still serves when the program dies before the run's end (crashedruns.h).
class VerboseLog : public RunFile {
  public:
    explicit VerboseLog(const QString& snapshotFile)
        : RunFile(verboseLogTemplate(), verboseLogHeader(snapshotFile)) {}
    // verboseLogOptions() of the file; nothing when it could not be made, and the account then
    // comes in exiftool's standard output.
    QStringList options() const;
};

// {"-userParam", "lentaraverbose=<logFile>"}: with ExactValuesConfig, the account goes to logFile.
QStringList verboseLogOptions(const QString& logFile);

// A value as a verbose writing run printed it, between the quotes.
struct PrintedValue {
    enum class Form {
        Exact,       // printed whole by the configuration: text is the value
        Printable,   // exiftool's own form: text as printed, "." for any byte it could not show
        Unreadable,  // marked whole but not a valid escape sequence
        NotUtf8,     // printed whole, but its bytes are no UTF-8 text, so no argument can carry it
    };
    Form form = Form::Printable;
    QString text;
};
PrintedValue readPrintedValue(const QString& printed);
