// The values of a verbose writing run printed whole by the run's exiftool configuration, with the
// real exiftool. How they are read back is tested with the snapshot collector.

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "photos/picturefixture.h"
#include "snapshot/exactvalues.h"
#include "support/testsupport.h"
#include "tools/runfiles.h"

namespace {

QByteArray exiftool(const QStringList& arguments, const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(testsupport::stageDir() + "/exiftool", arguments);
    EXPECT_TRUE(process.waitForFinished(-1));
    return process.readAll();
}

// The configuration prints a written tag's old value whole, in the output or in a log, and the
// user's own configuration, which "-config" would set aside, still applies; the file goes with its
// object.
TEST(ExactValuesConfig, PrintsOldValuesWholeAndKeepsTheUsersOwnConfiguration) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testsupport::writeFile(dir.filePath(".ExifTool_config"),
                           "%Image::ExifTool::UserDefined::Shortcuts = (ProvaAutore => "
                           "['Artist']);\n1;\n");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("EXIFTOOL_HOME", dir.path());
    const QString photo = dir.filePath("a.jpg");
    testsupport::writeFile(photo, picturefixture::jpegBytes(picturefixture::seededPicture(1)));
    exiftool({"-overwrite_original", "-Artist=José\\Müller", "-MaxApertureValue=4.5", photo},
             environment);

    QString file;
    {
        const ExactValuesConfig config(dir.path());
        const QStringList options = config.options();
        ASSERT_EQ(options.size(), 2);
        EXPECT_EQ(options[0], "-config");
        file = options[1];
        EXPECT_TRUE(QFileInfo(file).fileName().startsWith(
            QStringLiteral("lentara-config-%1-").arg(QCoreApplication::applicationPid())));
        const QByteArray output =
            exiftool(options + QStringList{"-v2", "-overwrite_original", "-ProvaAutore=Zoë",
                                           "-MaxApertureValue=2", photo},
                     environment);
        EXPECT_TRUE(
            output.contains("    - IFD0:Artist = '\x01Jos\\xc3\\xa9\\x5cM\\xc3\\xbcller'\n"))
            << output.toStdString();
        // As "-n" reads it, not as stored (an APEX value, 4.3398...).
        EXPECT_TRUE(
            output.contains("    - ExifIFD:MaxApertureValue = '\x01"
                            "4.50000003760988'\n"))
            << output.toStdString();
        EXPECT_TRUE(output.contains("    + IFD0:Artist = '\x01Zo\\xc3\\xab'\n"))
            << output.toStdString();
        EXPECT_FALSE(output.contains("Warning")) << output.toStdString();

        // Given a log, the account of each photo goes there instead.
        const QString snapshotFile = "/photos/Lentara_undo.json";
        const VerboseLog log(dir.path(), snapshotFile);
        ASSERT_TRUE(log.made());
        const QByteArray logged =
            exiftool(options + QStringList{"-v2"} + log.options() +
                         QStringList{"-overwrite_original", "-Artist=Ugo", photo},
                     environment);
        EXPECT_FALSE(logged.contains("IFD0:Artist = ")) << logged.toStdString();
        const QByteArray account = log.read().value_or("<unreadable>");
        // The log names its snapshot file first, for a run whose program dies before its end.
        EXPECT_EQ(snapshotFileOfLog(account), snapshotFile);
        const QString oddName = "/a b/100%\nCittà/Lentara_undo.json";
        EXPECT_EQ(snapshotFileOfLog(verboseLogHeader(oddName)), oddName);
        EXPECT_EQ(snapshotFileOfLog("======== /x.jpg\n"), std::nullopt);
        EXPECT_TRUE(account.startsWith(verboseLogHeader(snapshotFile) + "======== \x01" +
                                       photo.toUtf8() + "\n"))
            << account.toStdString();
        EXPECT_TRUE(account.endsWith("#lentara-end\n")) << account.toStdString();
        EXPECT_TRUE(account.contains("    - IFD0:Artist = '\x01Zo\\xc3\\xab'\n"))
            << account.toStdString();
    }
    EXPECT_FALSE(QFile::exists(file));
}

// A log that takes nothing (the disk full under it): the photo is not written, since its change
// could never be undone, and exiftool says why in its own error for that photo.
TEST(ExactValuesConfig, APhotoWhoseAccountCannotBeKeptIsNotWritten) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString photo = dir.filePath("a.jpg");
    const QByteArray bytes = picturefixture::jpegBytes(picturefixture::seededPicture(2));
    testsupport::writeFile(photo, bytes);
    const ExactValuesConfig config(dir.path());
    ASSERT_TRUE(config.made());
    const QByteArray output =
        exiftool(config.options() + verboseLogOptions("/dev/full") +
                     QStringList{"-v2", "-overwrite_original", "-Artist=Ugo", photo},
                 QProcessEnvironment::systemEnvironment());
    EXPECT_TRUE(
        output.contains("Error: Lentara: account of the changes cannot be kept (No space "
                        "left on device) - " +
                        photo.toUtf8()))
        << output.toStdString();
    EXPECT_TRUE(output.contains("1 files weren't updated due to errors")) << output.toStdString();
    EXPECT_EQ(testsupport::readFile(photo), bytes);
}

}  // namespace
