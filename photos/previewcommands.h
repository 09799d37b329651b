#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Reads one environment variable; an unset variable reads as empty.
using EnvironmentLookup = std::function<QString(const char* name)>;

// The folder for the two capture files: TEMP, else TMP, else TMPDIR, else "/tmp/"; always ends in
// a separator ("/" appended unless it ends in "/" or a backslash).
QString temporaryDirectory(const EnvironmentLookup& environment);
QString temporaryDirectory();  // from the process environment

// Capture files of a selection, in the temporary directory.
QString thumbnailFile(const QString& temporaryDirectory);  // dcraw's preview: "thumbLentara.jpg"
QString readoutFile(const QString& temporaryDirectory);    // exiftool's CSV: "thumbLentara.mdat"

// dcraw writes the preview stored in a RAW photo to its standard output.
QStringList previewArguments(const QString& photoPath);
// exiftool writes the readout's tags of one photo as CSV, a missing tag as "-".
QStringList readoutArguments(const QString& photoPath);
