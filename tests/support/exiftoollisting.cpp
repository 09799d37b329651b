#include "support/exiftoollisting.h"

#include <QMap>
#include <QPair>
#include <QProcess>

#include <gtest/gtest.h>

#include "support/testsupport.h"

namespace exiftoollisting {

QByteArray run(const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(testsupport::stageDir() + "/exiftool", arguments);
    EXPECT_TRUE(process.waitForFinished(-1));
    return process.readAll();
}

QByteArray listing(const QString& path) {
    QByteArray kept;
    for (const QByteArray& line : run({"-a", "-G1", "-s", path}).split('\n')) {
        if (line.startsWith("[System]") || line.startsWith("[File]") ||
            line.startsWith("[ExifTool]") || line.contains(" StripOffsets "))
            continue;
        kept += line + '\n';
    }
    return kept;
}

QByteArray imageData(const QString& path) {
    const QByteArray bytes = testsupport::readFile(path);
    if (path.endsWith(".jpg")) return bytes.mid(bytes.lastIndexOf("\xff\xda"));
    // "[GROUP] StripOffsets : N" and "[GROUP] StripByteCounts : N", a pair per directory.
    QMap<QByteArray, QPair<qint64, qint64>> strips;
    for (const QByteArray& line :
         run({"-a", "-G1", "-s", "-n", "-StripOffsets", "-StripByteCounts", path}).split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() != 4) continue;
        auto& strip = strips[words[0]];
        (words[1] == "StripOffsets" ? strip.first : strip.second) = words[3].toLongLong();
    }
    QByteArray data;
    for (const auto& [offset, count] : strips) data += bytes.mid(offset, count);
    EXPECT_FALSE(data.isEmpty()) << path.toStdString();
    return data;
}

}  // namespace exiftoollisting
