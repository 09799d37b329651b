// What exiftool leaves when it dies, settled against the real exiftool of the staged tool
// directory: its leftovers are made here as a kill would leave them (measured with 12.57), so the
// test does not depend on when a kill lands.

#include <optional>
#include <vector>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "metadata/updaterequest.h"
#include "photos/picturefixture.h"
#include "photos/tifffixture.h"
#include "support/qstringprint.h"
#include "support/testsupport.h"
#include "writing/exiftoolreport.h"
#include "writing/readback.h"
#include "writing/runrecovery.h"

namespace {

using testsupport::readFile;
using testsupport::writeFile;

QString exiftool() { return testsupport::stageDir() + "/exiftool"; }

// Standard output alone: what the readback parser is given.
QByteArray standardOutput(const QStringList& arguments) {
    QProcess process;
    process.start(exiftool(), arguments);
    EXPECT_TRUE(process.waitForFinished(-1)) << process.errorString().toStdString();
    return process.readAllStandardOutput();
}

// Both channels together, as the update run reads a writing exiftool.
ToolOutcome mergedRun(const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(exiftool(), arguments);
    EXPECT_TRUE(process.waitForFinished(-1)) << process.errorString().toStdString();
    ToolOutcome outcome;
    outcome.output = process.readAll();
    outcome.outputBytes = outcome.output.size();
    outcome.exitCode = process.exitCode();
    return outcome;
}

QStringList updateOptionsFor(const QString& author) {
    UpdateRequest request;
    request.lens = {"Helios 44-2 58mm", "2.8", "2", "58", "87"};
    request.author = request.rights = true;
    request.authorName = author;
    return updateOptions(request);
}

// The writing command of the update run, minus the error list.
QStringList writing(const QStringList& options, const QStringList& photos) {
    return options + QStringList{"-progress"} + photos;
}

struct Format {
    QString name;
    QByteArray bytes;
};

QList<Format> formats() {
    const QImage picture = picturefixture::detailedPicture(QSize(320, 240));
    return {{"foto.jpg", picturefixture::jpegBytes(picture)},
            {"piana.tif", tifffixture::plainTiff(QSize(64, 48), "Marca")},
            {"grezza.NEF",
             tifffixture::rawWithPreview(picturefixture::jpegBytes(picture), QSize(320, 240),
                                         QSize(400, 300), "Marca", "Modello")}};
}

// The bytes exiftool writes into each format with the update options.
QList<QByteArray> writtenBytes(const QTemporaryDir& dir, const QStringList& options) {
    QStringList paths;
    for (const Format& format : formats()) {
        paths << dir.filePath("scritta-" + format.name);
        writeFile(paths.last(), format.bytes);
    }
    const ToolOutcome outcome = mergedRun(writing(options, paths));
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
    QList<QByteArray> written;
    for (const QString& path : paths) written << readFile(path);
    return written;
}

// One readback run tells whole files from cut ones, and written photos from unwritten ones, in
// every format the run writes.
TEST(RunRecoveryExiftool, OneRunTellsCutFilesAndUnwrittenPhotos) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList options = updateOptionsFor("Anna D'Amico");
    const QList<QByteArray> written = writtenBytes(dir, options);
    const QList<Format> originals = formats();
    QStringList whole, cut, unwritten;
    for (int i = 0; i < written.size(); ++i) {
        const QByteArray& bytes = written[i];
        whole << dir.filePath("intera-" + originals[i].name + "_exiftool_tmp");
        writeFile(whole.last(), bytes);
        for (const qsizetype length : {bytes.size() / 2, bytes.size() - 2}) {
            cut << dir.filePath(QString("tagliata%1-").arg(length) + originals[i].name);
            writeFile(cut.last(), bytes.left(length));
        }
        unwritten << dir.filePath("originale-" + originals[i].name);
        writeFile(unwritten.last(), originals[i].bytes);
    }
    const QList<ExpectedTag> expected = expectedTags(options);
    const QStringList files = whole + cut + unwritten + QStringList{dir.filePath("manca.jpg")};
    const QHash<QString, FileReading> readings =
        parseReadback(standardOutput(readbackArguments(expected, files)), files);

    for (const QString& file : whole) {
        SCOPED_TRACE(file.toStdString());
        ASSERT_TRUE(readings.contains(file));
        EXPECT_TRUE(readings[file].complete()) << readings[file].warnings.join("; ").toStdString();
        const PhotoVerdict verdict = judgeReadback(&*readings.constFind(file), expected);
        EXPECT_TRUE(verdict.written) << verdict.reason.toStdString();
    }
    for (const QString& file : cut) {
        SCOPED_TRACE(file.toStdString());
        ASSERT_TRUE(readings.contains(file));
        EXPECT_FALSE(readings[file].complete());
    }
    for (const QString& file : unwritten) {
        SCOPED_TRACE(file.toStdString());
        const PhotoVerdict verdict = judgeReadback(&*readings.constFind(file), expected);
        EXPECT_FALSE(verdict.written);
        EXPECT_TRUE(verdict.reason.startsWith(crashedReason() + ": manca "))
            << verdict.reason.toStdString();
    }
    EXPECT_FALSE(readings.contains(dir.filePath("manca.jpg")));
}

// The four ways a killed run leaves a photo, settled; then exiftool writes every photo it can
// again, and names the one a foreign temporary file still blocks in its own words.
TEST(RunRecoveryExiftool, KilledRunLeftoversAreSettledAndTheNextRunWrites) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList options = updateOptionsFor("Mario Rossi");
    const QByteArray original = formats()[0].bytes;
    const QByteArray written = writtenBytes(dir, options)[0];
    ASSERT_GT(written.size(), original.size());
    const QStringList photos{dir.filePath("copia interrotta.jpg"),
                             dir.filePath("temp tagliato.jpg"), dir.filePath("estraneo.jpg"),
                             dir.filePath("incerto.jpg")};
    for (const QString& photo : photos) writeFile(photo, original);
    ASSERT_TRUE(QFile::setPermissions(photos[0], QFile::ReadOwner | QFile::WriteOwner));
    writeFile(exiftoolTempPath(photos[2]), "someone else's");
    const RunRecord before = RunRecord::take(photos);

    // Copy-back cut half way: the old length, the new head; the whole new photo beside it.
    writeFile(photos[0], written.left(original.size() / 2) + original.mid(original.size() / 2));
    writeFile(exiftoolTempPath(photos[0]), written);
    // Killed while writing the temporary file.
    writeFile(exiftoolTempPath(photos[1]), written.left(written.size() / 2));
    // The photo changed, the temporary file cut: nothing to trust.
    writeFile(photos[3], original + "x");
    writeFile(exiftoolTempPath(photos[3]), written.left(written.size() - 2));
    const QByteArray uncertainPhoto = readFile(photos[3]);

    const AfterRun after = AfterRun::find(before, photos, photos);
    EXPECT_EQ(after.leftovers(), photos);
    const QList<ExpectedTag> expected = expectedTags(options);
    const QHash<QString, FileReading> readings =
        parseReadback(standardOutput(after.arguments(expected)), after.filesToRead());
    const QList<PhotoVerdict> crashed(photos.size(), PhotoVerdict{false, crashedReason()});
    const Settlement settlement = after.settle(readings, expected, crashed);

    ASSERT_EQ(settlement.verdicts.size(), 4);
    EXPECT_TRUE(settlement.verdicts[0].written) << settlement.verdicts[0].reason.toStdString();
    EXPECT_EQ(readFile(photos[0]), written);
    EXPECT_EQ(QFile::permissions(photos[0]) & (QFile::ReadOther | QFile::ReadGroup), 0);
    EXPECT_EQ(FileStamp::of(photos[0]).modifiedNs, before.photos[photos[0]].photo.modifiedNs);

    EXPECT_FALSE(settlement.verdicts[1].written);
    EXPECT_TRUE(settlement.verdicts[1].reason.startsWith(crashedReason()));
    EXPECT_EQ(readFile(photos[1]), original);

    EXPECT_FALSE(settlement.verdicts[2].written);
    EXPECT_EQ(readFile(exiftoolTempPath(photos[2])), "someone else's");

    EXPECT_FALSE(settlement.verdicts[3].written);
    EXPECT_TRUE(settlement.verdicts[3].reason.startsWith("esito incerto"));
    EXPECT_EQ(readFile(photos[3]), uncertainPhoto);
    EXPECT_EQ(readFile(exiftoolTempPath(photos[3])), written.left(written.size() - 2));

    EXPECT_EQ(
        settlement.notes,
        (QStringList{photos[0] + ": ripristinata dal file temporaneo di exiftool",
                     photos[2] + ": il file temporaneo di exiftool " + exiftoolTempPath(photos[2]) +
                         " c'era già prima dell'aggiornamento e resta com'è",
                     photos[3] + ": " + settlement.verdicts[3].reason}));
    EXPECT_FALSE(QFile::exists(exiftoolTempPath(photos[0])));
    EXPECT_FALSE(QFile::exists(exiftoolTempPath(photos[1])));

    // The next run: the settled photos are written, the blocked one named in exiftool's words.
    const QStringList again{photos[0], photos[1], photos[2]};
    const QList<PhotoVerdict> verdicts =
        judgeExiftoolRun(again, mergedRun(writing(options, again)));
    EXPECT_TRUE(verdicts[0].written);
    EXPECT_TRUE(verdicts[1].written) << verdicts[1].reason.toStdString();
    EXPECT_FALSE(verdicts[2].written);
    EXPECT_EQ(verdicts[2].reason, "Temporary file already exists: " + exiftoolTempPath(photos[2]));
}

// The output of exiftool run as the user "nobody", for whom permission bits count; none when
// this process cannot become that user.
std::optional<ToolOutcome> runAsNobody(const QStringList& arguments) {
    if (::geteuid() != 0) return mergedRun(arguments);
    int channel[2];
    if (::pipe(channel) != 0) return std::nullopt;
    std::vector<QByteArray> owned{QFile::encodeName(exiftool())};
    for (const QString& argument : arguments) owned.push_back(argument.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& item : owned) argv.push_back(item.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(channel[1], 1);
        ::dup2(channel[1], 2);
        ::close(channel[0]);
        const gid_t nobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(channel[1]);
    ToolOutcome outcome;
    char buffer[4096];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        outcome.output.append(buffer, n);
    ::close(channel[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) >= 126)
        return std::nullopt;
    outcome.exitCode = WEXITSTATUS(status);
    outcome.outputBytes = outcome.output.size();
    return outcome;
}

// A read-only photo: exiftool's line names it inside its wording, and that wording is its reason.
TEST(RunRecoveryExiftool, AReadOnlyPhotoIsReportedInExiftoolsWords) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::Permissions(0x7777)));
    const QStringList photos{dir.filePath("p020.jpg"), dir.filePath("p021.jpg")};
    for (const QString& photo : photos) writeFile(photo, formats()[0].bytes);
    ASSERT_TRUE(
        QFile::setPermissions(photos[0], QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    ASSERT_TRUE(QFile::setPermissions(photos[1], QFile::Permissions(0x6666)));
    const QString list = dir.filePath("elenco");
    const std::optional<ToolOutcome> outcome =
        runAsNobody(updateOptionsFor("Anna") + QStringList{"-efile3", list, "-progress"} + photos);
    if (!outcome) GTEST_SKIP() << "the superuser could not become \"nobody\" here";
    const QList<PhotoVerdict> verdicts = judgeExiftoolRun(photos, *outcome, readFile(list));
    EXPECT_FALSE(verdicts[0].written);
    EXPECT_EQ(verdicts[0].reason, "Error opening " + photos[0] + " for writing");
    EXPECT_TRUE(verdicts[1].written) << verdicts[1].reason.toStdString();
}

}  // namespace
