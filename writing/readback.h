#pragma once

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include "writing/exiftoolreport.h"

// Reading photos back after an exiftool that ended abnormally (crash, kill), to judge each by what
// it now holds, and checking exiftool's leftover temporary files for completeness. Both come from
// ONE exiftool run over every file concerned: readbackArguments() builds it, parseReadback() reads
// its standard output. It relies on these outputs of exiftool 12.57:
// - "-j -a -G4" prints a JSON array, one object per file read, "SourceFile" exactly as passed,
//   every other key "<copy>:<tag>" ("Unknown:Warning", "Copy1:Warning" for a second warning).
// - "-n" gives values as stored: numbers as JSON numbers (FocalLength 50, not "50.0 mm"), a flag
//   as a JSON boolean; a list of several items as a JSON array.
// - "-validate" reads a file to its end; a file cut short gives a warning naming what runs out
//   ("JPEG format error" for JPEG, "... runs past end of file" / "... is past end of file" and
//   "Bad ... directory" for TIFF-structured files). A file exiftool cannot read gets an "Error"
//   key; bytes it does not recognise get no "FileType" (and no warning at all).
// - "-q" drops the closing count. A file that does not exist gives "Error: File not found -
//   <path>" on standard error only, which may land inside a line of standard output when both are
//   read together: parseReadback() takes those lines out.

// One value the update run assigns: "-TAG=VALUE". An empty value deletes the tag.
struct ExpectedTag {
    QString tag;    // as written in the assignment, possibly with a group: "XMP-dc:Creator"
    QString value;  // as assigned
};

// The values the update options assign that every photo exiftool writes must hold afterwards.
// Options that are no assignment ("-m", "-P") are skipped, and so is LensType: it lives in maker
// notes, which exiftool writes only into a photo whose camera made them, so "-m" skips it
// elsewhere.
QList<ExpectedTag> expectedTags(const QStringList& updateOptions);

// The arguments (before none, after nothing else) of the one exiftool run that reads back the
// expected tags of every file and checks it to its end.
QStringList readbackArguments(const QList<ExpectedTag>& expected, const QStringList& files);

// What exiftool read in one file.
struct FileReading {
    QString fileType;      // empty: exiftool did not recognise the bytes
    QStringList errors;    // "Error" values
    QStringList warnings;  // every "Warning" value
    // Tag name in lower case, without group -> every copy read (IFD0 and XMP may both hold one).
    QHash<QString, QList<QJsonValue>> values;

    // Whether exiftool read the file to its end and found it whole: recognised, no error, no
    // warning that the file stops short.
    bool complete() const;
};

// The readings of the files of one readback run, by file as passed. A file missing from the
// result was not read at all (it did not exist).
QHash<QString, FileReading> parseReadback(const QByteArray& output, const QStringList& files);

// Judges a photo by what it holds: written when every expected tag holds its value (compared as
// numbers where exiftool reads a number, so "50" matches 50 and "2.8" matches 2.79999), and every
// deleted tag is gone. reading is null when the photo could not be read. The reason says what is
// missing, after "exiftool si è interrotto in modo anomalo".
PhotoVerdict judgeReadback(const FileReading* reading, const QList<ExpectedTag>& expected);
