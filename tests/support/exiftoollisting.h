#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What the real (staged) exiftool reads of a photo, to tell whether an update and its undo left
// it as it was.
namespace exiftoollisting {

// Runs the staged exiftool to its end; its output and errors together.
QByteArray run(const QStringList& arguments);

// Every tag as exiftool reads it with print conversion off ("-a -G1 -s -n"), one line each,
// sorted (a rewritten XMP packet lists its tags in another order), but the file system's (System,
// File), the ones exiftool works out (Composite), its own version, where data lies in the file
// (rewriting moves it: "...Offset(s)", "...Start") and the binary blocks, whose bytes imageData()
// compares.
QByteArray listing(const QString& path);

// The image data: a JPEG's bytes from its scan on; the blocks a TIFF-like file's offsets and
// lengths point at (strips, tiles, previews, a QuickTime file's media data), as far as the file
// goes; and every binary value exiftool extracts, an embedded JPEG from its scan on (its own EXIF
// block is metadata).
QByteArray imageData(const QString& path);

}  // namespace exiftoollisting
