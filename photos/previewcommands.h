#pragma once

#include <QString>
#include <QStringList>

#include "tools/toolrunner.h"

// Capture files of a selection, in the temporary directory.
QString thumbnailFile(const QString& temporaryDirectory);  // dcraw's preview: "thumbLentara.jpg"
QString readoutFile(const QString& temporaryDirectory);    // exiftool's CSV: "thumbLentara.mdat"

// dcraw writes the preview stored in a RAW photo to its standard output.
QStringList previewArguments(const QString& photoPath);
// exiftool writes the readout's tags of one photo as CSV, a missing tag as "-".
QStringList readoutArguments(const QString& photoPath);
