/*
 * Builds the capture file names and the argument lists for dcraw and exiftool; nothing is run or
 * checked here.
 */
#include "photos/previewcommands.h"

// The name is appended without a separator, so the directory must end in one: "/tmp/" gives
// "/tmp/thumbLentara.jpg".
QString thumbnailFile(const QString& temporaryDirectory) {
    return temporaryDirectory + QStringLiteral("thumbLentara.jpg");
}

QString readoutFile(const QString& temporaryDirectory) {
    return temporaryDirectory + QStringLiteral("thumbLentara.mdat");
}

QStringList previewArguments(const QString& photoPath) {
    return {QStringLiteral("-c"), QStringLiteral("-e"), photoPath};
}

// With -f a tag the photo lacks still gets its column, so the readout keeps a value for it.
QStringList readoutArguments(const QString& photoPath) {
    return {QStringLiteral("-csv"),
            QStringLiteral("-f"),
            QStringLiteral("-s"),
            QStringLiteral("-createdate"),
            QStringLiteral("-iso"),
            QStringLiteral("-Artist"),
            QStringLiteral("-lensmodel"),
            QStringLiteral("-fnumber"),
            QStringLiteral("-focallength"),
            QStringLiteral("-maxaperturevalue"),
            QStringLiteral("-focallengthin35mmformat"),
            QStringLiteral("-Make"),
            QStringLiteral("-Anti-Blur"),
            QStringLiteral("-focusmode"),
            QStringLiteral("-Model"),
            QStringLiteral("-exposuretime"),
            photoPath};
}
