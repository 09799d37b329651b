#pragma once

#include <optional>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "snapshot/undosnapshot.h"

// Whether a photo reads again as the snapshot recorded it before the run: every recorded tag
// holds its old values, where it was (its family 1 group and document), and every tag the run
// added is gone. One exiftool reads every photo to check, with print conversion off, as the
// snapshot's values were taken. It relies on these outputs of exiftool 12.57:
// - "-j -a -n -G1:3:4" prints a JSON array, one object per file read, "SourceFile" exactly as
//   passed, every other key "<group1>:<Main|DocN>:[CopyN:]<tag>", so that no two keys are alike;
// - with "-n" a number is a JSON number, a flag true or false, a list a JSON array;
// - a language alternative other than the default is "<tag>-<lang>".

// The arguments (before none, after nothing else) of the one exiftool run that reads the recorded
// tags of every photo.
QStringList undoCheckArguments(const QList<SnapshotPhoto>& photos);

// What exiftool read of one photo: per place "<group1>:<doc>:<tag>" (doc 0 for the file itself),
// every value found there, in order, as text ("True" / "False" for a flag).
using PhotoReading = QHash<QString, QStringList>;

// The readings by photo as passed; a photo missing from them was not read.
QHash<QString, PhotoReading> parseUndoCheck(const QByteArray& output, const QStringList& paths);

// Nothing when the photo reads as recorded; else what differs, first found, in Italian
// ("FNumber vale 2, non 14").
std::optional<QString> differenceFromRecord(const SnapshotPhoto& photo,
                                            const PhotoReading* reading);

// The place key of a recorded tag in a PhotoReading.
QString readingKey(const SnapshotTag& tag);
