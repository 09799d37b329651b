#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "tools/runfiles.h"

// exiftool's verbose writing prints a replaced tag's old value as it is stored ("4.33984375" for
// a maximum aperture whose "-n" value is 4.49999024812953, "244" for a Canon maker-note f-number
// of 14.25), with the bytes outside printable ASCII as "." ("M..ller" for "Müller"): neither can be
// written back. A run that keeps an undo snapshot therefore loads a small exiftool configuration
// of its own (Perl, given with "-config" ahead of every other argument) so that the undo gets, in
// the same pass as the write and without reading the photos again:
// - each old value as "exiftool -n" reads it, the form "-TAG#=" takes back exactly: the stored
//   value through the conversions the reader applies (an XMP rational, a bit mask, RawConv and
//   ValueConv), found from the tag that IsOverwriting() was asked about just before; printed
//   whole after \x01, or raw after \x02 when it cannot be told (the undo then leaves the photo
//   alone). Bytes are printed with NUL dropped, control bytes, bytes from 0x7f and "\" as "\xHH";
// - each tag by where a reader finds it: its family 1 group ("Canon:FNumber", not the writer's
//   "MakerNotes:FNumber") and "Doc1:" inside a Panasonic raw file's embedded JPEG, which exiftool
//   writes too; "-userParam lentaradoc=N" has an undo command write in one document only;
// - the XMP packet's old toolkit, which exiftool replaces by its own without a line.
// Given a VerboseLog, exiftool writes what it says of each photo there, "======== <photo>" first,
// "#lentara-end" last, and flushes it once it has written the new photo (WriteInfo), before the
// copy that replaces the old one: an exiftool killed mid-run has told of every photo it wrote,
// and the program is not woken for every photo as it would be by each verbose line on standard
// output. It holds the log locked until it ends, so that the log of a run whose program died is
// read only once its exiftools are done (crashedruns.h). Standard output itself is flushed line
// by line, as exiftool does with "-progress" without "-v", so that the progress lines still come
// photo by photo. "-config" also sets aside the user's own ~/.ExifTool_config, so this one loads
// it in turn (from $EXIFTOOL_HOME or $HOME, as exiftool looks for it).
QByteArray exactValuesConfigText();

// The first line of a verbose log: "#lentara-undo <snapshot file, percent-encoded>", a line the
// snapshot collector passes over; and the snapshot file a log's first line names, if it does.
QByteArray verboseLogHeader(const QString& snapshotFile);
std::optional<QString> snapshotFileOfLog(const QByteArray& log);

// The configuration for one run, written afresh in the temporary directory dir
// (runConfigTemplate()) and removed with this object.
class ExactValuesConfig : public RunFile {
  public:
    explicit ExactValuesConfig(const QString& dir)
        : RunFile(runConfigTemplate(dir), exactValuesConfigText()) {}
    // {"-config", file}, to come first; nothing when the file could not be made, and the run
    // then reads exiftool's own form.
    QStringList options() const;
};

// The file one exiftool of a run writes its account of each photo to, made empty in the
// temporary directory dir (verboseLogTemplate()) and removed with this object.
// Its first line (verboseLogHeader()) names the snapshot file the run keeps, so that the account
// still serves when the program dies before the run's end (crashedruns.h).
class VerboseLog : public RunFile {
  public:
    VerboseLog(const QString& dir, const QString& snapshotFile)
        : RunFile(verboseLogTemplate(dir), verboseLogHeader(snapshotFile)) {}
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
        Raw,         // printed whole, but as stored: text is the raw value, not what "-n" reads
        Printable,   // exiftool's own form: text as printed, "." for any byte it could not show
        Unreadable,  // marked whole but not a valid escape sequence
        NotUtf8,     // printed whole, but its bytes are no UTF-8 text, so no argument can carry it
    };
    Form form = Form::Printable;
    QString text;
};
PrintedValue readPrintedValue(const QString& printed);
