/*
 * Copies the lens record, author choice and photo ticks into one UpdateRequest, then derives
 * exiftool's arguments from that copy alone. Since the request holds its own values, what the
 * window shows can change during a run without affecting it. The remaining functions are pure
 * readers of the request, so they can be called in any order.
 */
#include "metadata/updaterequest.h"

#include "catalogue/lenscatalogue.h"
#include "catalogue/lensfundatabase.h"
#include "photos/folderlister.h"
#include "photos/photolist.h"

UpdateRequest updateRequest(const CsvDataset& list, const Record& lens, LensfunDatabase& lenses,
                            const AuthorChoice& choice, const QString& folder,
                            const PhotoList& photos) {
    const auto value = [&](lenscatalogue::Field field) {
        const int index = list.fieldIndex(lenscatalogue::fieldName(field));
        // The index is tested before the cast, since -1 as size_t would be a huge subscript. An
        // unknown column and a null field both end up as empty text.
        return index < 0 ? QString() : lens[size_t(index)].value_or(QString());
    };
    using namespace lenscatalogue;
    UpdateRequest request;
    request.lens = {value(Lens), value(Fnumber), value(MaxAperture), value(Focal), value(Focal35)};
    if (const std::optional<KnownLens> known = lenses.recognise(request.lens.lens))
        request.lensMake = known->maker;
    request.author = choice.author;
    request.rights = choice.rights;
    request.authorName = choice.name;
    request.folder = folder;
    request.photos.reserve(photos.count());
    // Unticked rows are copied too, so that an index in request.photos is also the row in the
    // window's list.
    for (int row = 0; row < photos.count(); ++row)
        request.photos.append({photos.name(row), photos.isChecked(row)});
    return request;
}

QStringList updateOptions(const UpdateRequest& request) {
    const LensValues& lens = request.lens;
    // An empty value still yields its option, such as "-FocalLength=", with which exiftool deletes
    // the tag instead of keeping an earlier lens's value.
    QStringList options{
        QStringLiteral("-Lens=") + lens.lens,
        QStringLiteral("-LensModel=") + lens.lens,
        QStringLiteral("-LensType=") + lens.lens,
        QStringLiteral("-Fnumber=") + lens.fnumber,
        QStringLiteral("-MaxApertureValue=") + lens.maxAperture,
        QStringLiteral("-FocalLength=") + lens.focal,
        QStringLiteral("-FocalLengthIn35mmFormat=") + lens.focal35,
        QStringLiteral("-LensMake=") + request.lensMake,
        QStringLiteral("-m"),
        QStringLiteral("-overwrite_original_in_place"),
        QStringLiteral("-P"),
    };
    // Without the name test, an empty name would produce "-Artist=" and erase the artist already
    // in the photo.
    if (request.author && !request.authorName.isEmpty()) {
        options << QStringLiteral("-XMP-dc:Creator=") + request.authorName;
        options << QStringLiteral("-Artist=") + request.authorName;
    }
    if (request.rights) {
        options << QStringLiteral("-XMP-dc:rights=All rights reserved.");
        options << QStringLiteral(
                       "-XMP-xmpRights:UsageTerms=No reproduction rights are granted "
                       "without the express written permission of ") +
                       request.authorName + QStringLiteral(".");
        options << QStringLiteral("-XMP-xmpRights:Marked=true");
    }
    return options;
}

QList<int> tickedLines(const UpdateRequest& request) {
    // With ticks on, off, on this gives 0 and 2: positions in the full list, not among the ticked.
    QList<int> lines;
    for (int i = 0; i < request.photos.size(); ++i) {
        if (request.photos[i].ticked) lines << i;
    }
    return lines;
}

QStringList tickedPhotoPaths(const UpdateRequest& request) {
    QStringList paths;
    for (const PhotoLine& line : request.photos) {
        if (line.ticked) paths << listedPath(request.folder, line.name);
    }
    return paths;
}

QStringList updateArguments(const UpdateRequest& request) {
    return updateOptions(request) + tickedPhotoPaths(request);
}
