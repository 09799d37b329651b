#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What the real (staged) exiftool reads of a photo, to tell whether an update and its undo left
// it as it was.
namespace exiftoollisting {

// Runs the staged exiftool to its end; its output and errors together.
QByteArray run(const QStringList& arguments);

// Every tag as exiftool lists it ("-a -G1 -s"), but the file system's (System, File), exiftool's
// own version and where the strips lie (rewriting moves them; their bytes are compared by
// imageData()).
QByteArray listing(const QString& path);

// The image data itself: a JPEG's bytes from its scan on, a TIFF's strips.
QByteArray imageData(const QString& path);

}  // namespace exiftoollisting
