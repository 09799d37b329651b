#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "writing/filestamp.h"

// What an update run changed in each photo, kept so that the run can be undone, even after a
// restart: for every tag written, the values it held before as exiftool reads them with "-n" (or
// that it was absent), and the photo's size and modification time once written, to tell whether
// it changed since.
//
// The file, "Lentara_undo.json" in the tool directory beside the catalogue, holds the last run
// only. It is written whole by the whole-file writer (a crash leaves the previous file or the new
// one, never half of one), in the JSON dialect of the lens lists (one line, UTF-8):
//
//   { "formato" : "Lentara undo", "versione" : 2, "foto" : [ PHOTO, ... ] }
//   PHOTO: { "path" : "/full/path.jpg", "size" : 1234, "mtime" : 1700000000123456789,
//            "created" : [ "XMP", ... ],        directories the run created, deleted whole on undo
//            "tags" : [ TAG, ... ],
//            "problem" : "..." }                 only when the photo cannot be restored exactly
//   TAG:   { "tag" : "IFD0:Artist", "old" : [ "Fotocamera" ] }     values before the run (a list
//                                                                    tag has several; [""] is a
//                                                                    tag that was there, empty)
//          { "tag" : "XMP-aux:Lens", "absent" : true }               the run added it
//          { "tag" : "ExifIFD:FNumber", "doc" : 1, "old" : [ "4" ] }   in an embedded document
// size in bytes, mtime in nanoseconds since 1970 UTC. A value is exiftool's "-n" reading, the
// form "-TAG#=" writes back exactly. Version 1 kept the values exiftool's verbose output prints,
// its stored ones, which "#=" does not give back: a file of that version is never applied.

struct SnapshotTag {
    QString tag;      // "GROUP:Name", the family 1 group: "ExifIFD:FNumber", "Canon:FNumber"
    int doc = 0;      // 0: the file itself; N: its embedded document N (a raw file's JPEG, "Doc1")
    QStringList old;  // the values before the run, in order; empty when absent
    bool absent = false;

    friend bool operator==(const SnapshotTag&, const SnapshotTag&) = default;
};

struct SnapshotPhoto {
    QString path;
    FileStamp stamp;      // after the run
    QStringList created;  // directories the run created ("XMP", "IFD0", "ExifIFD", ...)
    QList<SnapshotTag> tags;
    QString problem;  // why the old values are not known exactly; empty when they are

    bool restorable() const { return problem.isEmpty(); }
    friend bool operator==(const SnapshotPhoto&, const SnapshotPhoto&) = default;
};

struct UndoSnapshot {
    static constexpr int kVersion = 2;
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
// Makes sure the file can never be applied again, before a run whose snapshot will replace it
// is written: removed, or, where the folder takes no removal, emptied in place. Throws the
// reason when neither can be done.
void discardSnapshot(const QString& path);

// Fills in each photo's stamp as it is now (after the run).
void stampPhotos(QList<SnapshotPhoto>& photos);
// Whether the photo still has the size and modification time recorded after the run.
bool unchangedSinceRun(const SnapshotPhoto& photo);

// The verbose level the update run passes to take the snapshot in the same pass as the write:
// "-v4" lists the same lines as "-v2" while writing but does not cut values under 2048 bytes.
QString snapshotVerboseOption();  // "-v4"

// One photo's account in the verbose log an exiftool of the run wrote (exactvalues.h).
struct LoggedPhoto {
    SnapshotPhoto photo;    // its path, created directories, tags and problem; no stamp
    bool complete = false;  // the account ran to its end mark: the new photo was written whole
};

// Reads a verbose log, whose lines (exiftool 12.57 with ExactValuesConfig, "-v4") are:
// - "======== \x01<photo, printed whole>" starts each photo, "#lentara-end" ends its account;
// - "  Creating <DIR>" (two blanks) when the photo had no such directory, e.g. XMP, IFD0 (a new
//   EXIF block of a JPEG) or ExifIFD: the undo deletes a new XMP packet or EXIF block whole,
//   which also removes what the run added to it;
// - "    - [DocN:]GROUP:Name = '<old value>'" for each value replaced (one line per item of a list
//   tag; a language alternative as "XMP-dc:Rights-x-default"), "    + [DocN:]GROUP:Name = '...'"
//   for each value written, followed by " (mandatory)" for a tag added to make a directory valid;
//   a "+" with no "-" of the same tag means the tag was absent.
// An old value that is not exactly known (printed raw, cut, or no UTF-8 text) gives the photo a
// problem: the undo leaves such a photo alone rather than write a guessed value.
QList<LoggedPhoto> readVerboseLog(const QByteArray& log);

// The photos written, in that order, as the logs of the run tell of them; a photo no log tells of
// whole gets a problem. Each is to be stamped with stampPhotos().
QList<SnapshotPhoto> snapshotOfWritten(const QList<LoggedPhoto>& logged,
                                       const QStringList& writtenPaths);
