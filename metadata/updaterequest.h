#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "formats/csvdataset.h"

class LensfunDatabase;
class PhotoList;

// The text values of the current lens record that the update run writes (Serial is not written).
struct LensValues {
    QString lens;
    QString fnumber;
    QString maxAperture;
    QString focal;
    QString focal35;
};

// One line of the photo list: the file name as the list holds it, and its tick.
struct PhotoLine {
    QString name;
    bool ticked = false;
};

// Everything the update run reads from the window, taken at the moment it starts.
struct UpdateRequest {
    LensValues lens;
    // lensfun's maker of the lens when lensfun recognises its description; empty otherwise, and
    // then a LensMake the photo holds from an earlier lens is removed.
    QString lensMake;
    bool author = false;      // "Autore :" ticked
    bool rights = false;      // "Copyright" ticked
    QString authorName;       // may be empty
    QString folder;           // the photo folder
    QList<PhotoLine> photos;  // every line, in list order
};

// What the window's author controls say: "Autore :", "Copyright" and the author's name.
struct AuthorChoice {
    bool author = false;
    bool rights = false;
    QString name;
};

// The request for a lens as the catalogue list stores it, as lensfun recognises it, the author
// choice, and every line of the photo list of folder with its tick.
UpdateRequest updateRequest(const CsvDataset& list, const Record& lens, LensfunDatabase& lenses,
                            const AuthorChoice& choice, const QString& folder,
                            const PhotoList& photos);

// exiftool's arguments before the file names: the lens rows, the author rows, the rights rows.
// Values go in without quote marks: no shell is involved, so exiftool would store them. No row
// touches keywords, and Artist is only written when the user asked for an author by name.
QStringList updateOptions(const UpdateRequest& request);

// The list indexes of the ticked lines, in list order.
QList<int> tickedLines(const UpdateRequest& request);

// The paths of the ticked photos, in list order.
QStringList tickedPhotoPaths(const UpdateRequest& request);

// The whole single-run command line: options, then the ticked photos' paths.
QStringList updateArguments(const UpdateRequest& request);
