#include "metadata/updaterequest.h"

QStringList updateOptions(const UpdateRequest& request) {
    const LensValues& lens = request.lens;
    QStringList options{
        QStringLiteral("-Lens=") + lens.lens,
        QStringLiteral("-LensModel=") + lens.lens,
        QStringLiteral("-LensType=") + lens.lens,
        QStringLiteral("-Fnumber=") + lens.fnumber,
        QStringLiteral("-MaxApertureValue=") + lens.maxAperture,
        QStringLiteral("-FocalLength=") + lens.focal,
        QStringLiteral("-FocalLengthIn35mmFormat=") + lens.focal35,
        QStringLiteral("-m"),
        QStringLiteral("-overwrite_original_in_place"),
        QStringLiteral("-P"),
    };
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
    QList<int> lines;
    for (int i = 0; i < request.photos.size(); ++i) {
        if (request.photos[i].ticked) lines << i;
    }
    return lines;
}

QString photoPath(const QString& folder, const QString& name) {
    return folder + QLatin1Char('/') + name;
}

QStringList tickedPhotoPaths(const UpdateRequest& request) {
    QStringList paths;
    for (const PhotoLine& line : request.photos) {
        if (line.ticked) paths << photoPath(request.folder, line.name);
    }
    return paths;
}

QStringList updateArguments(const UpdateRequest& request) {
    return updateOptions(request) + tickedPhotoPaths(request);
}
