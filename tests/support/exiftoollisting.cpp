/*
 * Runs the staged exiftool on a photo and reduces what it reads to two byte strings, fit to be
 * compared before and after an update. Both listing() and imageData() go through run(), which
 * starts a new process for each call and blocks until it ends. imageData() joins slices of the
 * file itself with binary values taken from exiftool's JSON, passing each block through
 * scanOrWhole() so that the metadata ahead of a JPEG's scan does not count.
 */
#include "support/exiftoollisting.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "support/testsupport.h"

namespace exiftoollisting {

namespace {

// A JPEG stream from its (last) scan on; other bytes as they are.
QByteArray scanOrWhole(const QByteArray& bytes) {
    if (!bytes.startsWith("\xff\xd8")) return bytes;
    // An EXIF thumbnail has a scan of its own ahead of the main one, hence the last marker.
    // Without a marker the index is -1, and mid(-1) gives the whole stream.
    return bytes.mid(bytes.lastIndexOf("\xff\xda"));
}

}  // namespace

QByteArray run(const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(testsupport::stageDir() + "/exiftool", arguments);
    // Waits without a time limit; a program that cannot start fails the test here, while its exit
    // status is not looked at.
    EXPECT_TRUE(process.waitForFinished(-1));
    return process.readAll();
}

QByteArray listing(const QString& path) {
    // Matches the tag name after the group: "[IFD0] StripOffsets : 8" is dropped, "[IFD0]
    // ImageWidth : 48" stays.
    static const QRegularExpression location(QStringLiteral("^\\S+\\s+\\S*(Offsets?|Start)\\s+:"));
    QList<QByteArray> kept;
    for (const QByteArray& line : run({"-a", "-G1", "-s", "-n", "--", path}).split('\n')) {
        if (line.isEmpty() || line.startsWith("[System]") || line.startsWith("[File]") ||
            line.startsWith("[Composite]") || line.startsWith("[ExifTool]") ||
            line.contains(": (Binary data ") || location.match(QString::fromUtf8(line)).hasMatch())
            continue;
        kept << line;
    }
    std::sort(kept.begin(), kept.end());
    return kept.join('\n') + '\n';
}

QByteArray imageData(const QString& path) {
    const QByteArray bytes = testsupport::readFile(path);
    QByteArray data;
    if (bytes.startsWith("\xff\xd8")) data += scanOrWhole(bytes);
    // Offsets and lengths that go together, a pair per group; lists for strips and tiles.
    const QList<QPair<QString, QString>> pairs{
        {"StripOffsets", "StripByteCounts"},         {"TileOffsets", "TileByteCounts"},
        {"MediaDataOffset", "MediaDataSize"},        {"ThumbnailOffset", "ThumbnailLength"},
        {"PreviewImageStart", "PreviewImageLength"}, {"JpgFromRawStart", "JpgFromRawLength"}};
    QStringList asked{"-j", "-a", "-n", "-G1", "-b"};
    for (const auto& [offset, length] : pairs) asked << "-" + offset << "-" + length;
    const QJsonArray read = QJsonDocument::fromJson(run(asked + QStringList{"--", path})).array();
    const QJsonObject tags = read.isEmpty() ? QJsonObject() : read[0].toObject();
    for (const auto& [offset, length] : pairs) {
        // The same tag may stand in several groups, so the length is looked up under the offset's
        // own group: "SubIFD:StripOffsets" goes with "SubIFD:StripByteCounts".
        for (auto it = tags.begin(); it != tags.end(); ++it) {
            if (!it.key().endsWith(":" + offset)) continue;
            const QString group = it.key().section(':', 0, 0);
            const QStringList starts = it->toVariant().toString().split(' ');
            const QStringList counts =
                tags.value(group + ":" + length).toVariant().toString().split(' ');
            // Starts "8 4008" with counts "4000 1200" give the blocks 8 to 4007 and 4008 to 5207.
            // A missing length tag reads as count 0 and adds nothing.
            for (qsizetype i = 0; i < starts.size() && i < counts.size(); ++i) {
                const qint64 start = starts[i].toLongLong(), count = counts[i].toLongLong();
                if (start >= 0 && start < bytes.size())
                    data += scanOrWhole(bytes.mid(start, count));
            }
        }
    }
    // Every binary value: listed as "(Binary data ...)", extracted with "-b" (base64 in JSON
    // unless it is text).
    const auto tagsOf = [&](const QStringList& options) {
        // Family 4 adds the copy number to the key, so duplicate tags do not replace one another
        // in the JSON object.
        const QJsonArray read = QJsonDocument::fromJson(run(QStringList{"-j", "-a", "-G1:4"} +
                                                            options + QStringList{"--", path}))
                                    .array();
        return read.isEmpty() ? QJsonObject() : read[0].toObject();
    };
    const QJsonObject shown = tagsOf({}), extracted = tagsOf({"-b"});
    for (auto it = shown.begin(); it != shown.end(); ++it) {
        if (!it->toString().startsWith("(Binary data ")) continue;
        const QString value = extracted.value(it.key()).toString();
        const QByteArray bytes = value.startsWith("base64:")
                                     ? QByteArray::fromBase64(value.mid(7).toLatin1())
                                     : value.toUtf8();
        // The key goes in too, so a block that moved to another tag changes the result.
        data += it.key().toUtf8() + ':' + scanOrWhole(bytes);
    }
    // Two empty results would compare equal and prove nothing.
    EXPECT_FALSE(data.isEmpty()) << path.toStdString();
    return data;
}

}  // namespace exiftoollisting
