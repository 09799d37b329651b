#pragma once

#include <optional>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "metadata/verboseoutput.h"

// What an update run changed in each photo, kept so that the run can be undone, even after a
// restart: for every tag written, the values it held before (or that it was absent), and the
// photo's size and modification time once written, to tell whether it changed since.
//
// The file, "Lentara_undo.json" in the tool directory beside the catalogue, holds the last run
// only. It is written whole by the catalogue's writer (a crash leaves the previous file or the new
// one, never half of one), in the JSON dialect of the lens lists (one line, UTF-8):
//
//   { "formato" : "Lentara undo", "versione" : 1, "foto" : [ PHOTO, ... ] }
//   PHOTO: { "path" : "/full/path.jpg", "size" : 1234, "mtime" : 1700000000123,
//            "created" : [ "XMP", ... ],        directories the run created, deleted whole on undo
//            "tags" : [ TAG, ... ],
//            "problem" : "..." }                 only when the photo cannot be restored exactly
//   TAG:   { "tag" : "IFD0:Artist", "old" : [ "Fotocamera" ] }     values before the run (a list
//                                                                    tag has several)
//          { "tag" : "XMP-aux:Lens", "absent" : true }               the run added it
// size in bytes, mtime in milliseconds since 1970 UTC. Values are exiftool's raw ones (no print
// conversion), written back as such.

struct SnapshotTag {
    QString tag;      // "GROUP:Name" as exiftool writes it, e.g. "ExifIFD:FNumber"
    QStringList old;  // the values before the run, in order; empty when absent
    bool absent = false;

    friend bool operator==(const SnapshotTag&, const SnapshotTag&) = default;
};

struct SnapshotPhoto {
    QString path;
    qint64 size = -1;     // after the run
    qint64 mtimeMs = -1;  // after the run
    QStringList created;  // directories the run created ("XMP", "IFD0", "ExifIFD", ...)
    QList<SnapshotTag> tags;
    QString problem;  // why the old values are not known exactly; empty when they are

    bool restorable() const { return problem.isEmpty(); }
    friend bool operator==(const SnapshotPhoto&, const SnapshotPhoto&) = default;
};

struct UndoSnapshot {
    static constexpr int kVersion = 1;
    QList<SnapshotPhoto> photos;

    bool isEmpty() const { return photos.isEmpty(); }
    friend bool operator==(const UndoSnapshot&, const UndoSnapshot&) = default;
};

// The snapshot file of a tool directory (ending in "/"): "Lentara_undo.json".
inline constexpr char undoSnapshotFileName[] = "Lentara_undo.json";
QString undoSnapshotPath(const QString& toolDirectory);

QByteArray snapshotToJson(const UndoSnapshot& snapshot);
// Throws std::runtime_error with an Italian message naming the file when the text is not a
// snapshot of this version.
UndoSnapshot snapshotFromJson(const QByteArray& text, const QString& path);

// Writes the snapshot whole (WholeFileWriter); throws its message on failure.
void saveSnapshot(const UndoSnapshot& snapshot, const QString& path);
// Nothing when there is no file (nothing to undo); throws the Italian message
// "Impossibile leggere l'annullamento \"<path>\": <reason>" when it cannot be read or is invalid.
std::optional<UndoSnapshot> loadSnapshot(const QString& path);
// Removes the file after a full undo; throws when it exists and cannot be removed.
void removeSnapshot(const QString& path);

// Fills in each photo's size and modification time as they are now (after the run).
void stampPhotos(QList<SnapshotPhoto>& photos);
// Whether the photo still has the size and modification time recorded after the run.
bool unchangedSinceRun(const SnapshotPhoto& photo);

// The verbose level the update run passes to take the snapshot in the same pass as the write:
// "-v4" lists the same lines as "-v2" while writing but does not cut values under 2048 bytes.
QString snapshotVerboseOption();  // "-v4"

// Builds the snapshot from the account of one exiftool writing run: its VerboseLog, or else its
// merged output, handed over in chunks; only the photo under way and its entries are held, not
// the text. It relies on these lines of exiftool's verbose writing (checked with 12.57, options
// "-v4 -progress"):
// - "======== <path as passed> [n/N]" starts each photo (in the log, without the count);
// - "  Creating <DIR>" (two blanks) when the photo had no such directory, e.g. XMP, IFD0 (a new
//   EXIF block of a JPEG) or ExifIFD: the undo deletes a new XMP packet or EXIF block whole,
//   which also removes what the run added without listing it (the packet's XMP-x:XMPToolkit);
// - "    - GROUP:Name = 'old'" for each value replaced (one line per item of a list tag; a
//   language alternative as "XMP-dc:Rights-x-default"), "    + GROUP:Name = 'new'" for each
//   value written, followed by " (mandatory)" for a tag added to make a directory valid; a "+"
//   with no "-" of the same tag means the tag was absent.
// The run loads ExactValuesConfig, so values come whole (exactvalues.h); an old value whose bytes
// are no UTF-8 text gives the photo a problem. Should they come in exiftool's own form instead
// (every byte outside printable ASCII as ".", NUL dropped, cut at 2048 bytes), a printed value
// holding "." is known exactly only when it is a decimal number or equals one of the run's own
// new values; otherwise the photo gets a problem too, and the undo leaves it alone rather than
// write a guessed value. Error and warning lines arriving from standard error in the middle of a
// verbose line are cut out by the MergedLineSplitter.
class SnapshotCollector {
  public:
    // paths: the photos of this run as passed to exiftool; newValues: the values the run writes
    // (see runValues()).
    SnapshotCollector(const QStringList& paths, const QStringList& newValues);

    void take(const QByteArray& chunk);
    // Ends the output; the photos exiftool wrote, in the order of writtenPaths (a path the output
    // never mentioned gets a problem), each to be stamped with stampPhotos().
    QList<SnapshotPhoto> finish(const QStringList& writtenPaths);

  private:
    void line(const QByteArray& line);
    void entry(bool removed, const QString& tag, const QString& value);
    void closePhoto();

    QHash<QString, int> known_;  // path -> index in photos_
    QSet<QString> exactValues_;
    QList<SnapshotPhoto> photos_;
    QList<bool> seen_;
    int current_ = -1;
    QHash<QString, bool> currentAdded_;  // tags with a "+" line, and whether a "-" preceded
    MergedLineSplitter lines_;
};

// The values the update options assign ("-Tag=value"), for SnapshotCollector.
QStringList runValues(const QStringList& updateOptions);
