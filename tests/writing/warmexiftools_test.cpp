// The writing runs on exiftools kept running between runs, with the real exiftool: what they write
// is what exiftools started for the run write, the same writers serve the next run, one killed
// between runs is replaced without a lost photo, one killed or stopped in mid-run leaves its photos
// judged as the engine judges a dead exiftool's, and none outlives its program.

#include <csignal>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "metadata/finishedrun.h"
#include "metadata/undorun.h"
#include "metadata/updaterun.h"
#include "photos/picturefixture.h"
#include "snapshot/exactvalues.h"
#include "snapshot/undosnapshot.h"
#include "support/exiftoollisting.h"
#include "support/mount.h"
#include "support/testsupport.h"
#include "tools/residentexiftool.h"
#include "tools/toolrunner.h"
#include "writing/commandlinelimit.h"
#include "writing/warmexiftools.h"

namespace {

using testsupport::processEndsWithin;

struct WarmWriters : testing::Test {
    void SetUp() override {
        ASSERT_TRUE(photoDir.isValid() && toolDir.isValid() && tempDir.isValid());
    }
    // n photos made here, every one ticked.
    UpdateRequest photos(int n) {
        UpdateRequest request;
        request.lens = {"Helios 44-2 58mm f/2", "2.8", "2", "58", "87"};
        request.author = true;
        request.authorName = "Mario $1 @x Rossi";
        request.folder = photoDir.path();
        for (int i = 0; i < n; ++i) {
            const QString name = QString("p%1.jpg").arg(i, 2, 10, QChar('0'));
            testsupport::writeFile(photoDir.filePath(name),
                                   picturefixture::jpegBytes(picturefixture::seededPicture(i)));
            request.photos << PhotoLine{name, true};
        }
        return request;
    }
    // The update run, keeping its snapshot in the tool directory unless told otherwise.
    UpdateResult update(const UpdateRequest& request, WarmExiftools* writers,
                        bool snapshot = true) {
        UpdateRun run(runner, systemCommandLineLimit(), 2);
        if (snapshot) run.setSnapshotFile(undoSnapshotPath(toolDir.path() + "/"));
        run.setWriters(writers);
        return finishedrun::started(run, request);
    }

    QTemporaryDir photoDir, toolDir, tempDir;
    ToolRunner runner{testsupport::stageDir() + "/", tempDir.path() + "/"};
    WarmExiftools writers{runner, exactValuesConfigText(), 2};
};

// The same photos written by the warm writers and by exiftools started for the run hold the same
// bytes; the writers stay for the next run, which the undo is, and it puts every photo back.
TEST_F(WarmWriters, WriteWhatAnExiftoolStartedForTheRunWritesAndServeTheNextRun) {
    const UpdateRequest request = photos(8);
    QTemporaryDir coldDir;
    ASSERT_TRUE(coldDir.isValid());
    UpdateRequest cold = request;
    cold.folder = coldDir.path();
    QMap<QString, QByteArray> before;
    for (const PhotoLine& line : request.photos) {
        QFile::copy(photoDir.filePath(line.name), coldDir.filePath(line.name));
        before[line.name] = exiftoollisting::listing(photoDir.filePath(line.name));
    }

    writers.warmUp();
    const QList<qint64> warm = writers.processIds();
    ASSERT_EQ(warm.size(), 2);
    const UpdateResult written = update(request, &writers);
    ASSERT_EQ(written.written.size(), 8) << written.message.toStdString();
    EXPECT_EQ(written.message, UpdateRun::doneMessage());
    EXPECT_EQ(writers.processIds(), warm);
    ASSERT_TRUE(update(cold, nullptr, false).allWritten());
    for (const PhotoLine& line : request.photos)
        EXPECT_EQ(testsupport::readFile(photoDir.filePath(line.name)),
                  testsupport::readFile(coldDir.filePath(line.name)))
            << line.name.toStdString();

    UndoRun undo(runner, undoSnapshotPath(toolDir.path() + "/"), systemCommandLineLimit(), 2);
    undo.setWriters(&writers);
    const UndoResult result = finishedrun::undone(undo);
    EXPECT_EQ(result.restored.size(), 8) << result.message.toStdString();
    EXPECT_EQ(writers.processIds(), warm);
    for (const PhotoLine& line : request.photos)
        EXPECT_EQ(exiftoollisting::listing(photoDir.filePath(line.name)), before[line.name])
            << line.name.toStdString();
}

// Where their configuration cannot be written (the temporary folder full), no writer starts: it
// would neither tell the old values nor end with this program. A run given to them writes nothing
// and says why.
TEST_F(WarmWriters, WithoutTheirConfigurationNoneStartsAndNothingIsWritten) {
    const UpdateRequest request = photos(3);
    QMap<QString, QByteArray> before;
    for (const PhotoLine& line : request.photos)
        before[line.name] = testsupport::readFile(photoDir.filePath(line.name));
    const testsupport::Mount disk("lentara-test", tempDir.path(), "tmpfs", 0, "size=64k");
    if (!disk.failure().empty())
        GTEST_SKIP() << "a full disk is a small tmpfs, which needs the superuser to mount: "
                     << disk.failure();
    testsupport::fillUp(tempDir.path());

    writers.warmUp();
    EXPECT_TRUE(writers.processIds().isEmpty());
    const UpdateResult result = update(request, &writers, false);
    EXPECT_EQ(result.kind, UpdateResult::Kind::NotStarted);
    EXPECT_EQ(result.message,
              "La configurazione di exiftool non può essere scritta nella cartella temporanea " +
                  tempDir.path() + "/ (No space left on device).");
    for (const PhotoLine& line : request.photos)
        EXPECT_EQ(testsupport::readFile(photoDir.filePath(line.name)), before[line.name]);
    EXPECT_TRUE(writers.processIds().isEmpty());
}

// A writer killed between runs is started again at the next run, which loses no photo.
TEST_F(WarmWriters, OneKilledBetweenRunsIsReplacedWithoutALostPhoto) {
    const UpdateRequest request = photos(6);
    writers.warmUp();
    const QList<qint64> warm = writers.processIds();
    ASSERT_EQ(warm.size(), 2);
    ASSERT_EQ(::kill(pid_t(warm[0]), SIGKILL), 0);
    ASSERT_TRUE(processEndsWithin(warm[0], 10000));
    ASSERT_TRUE(testsupport::waitUntil([&] { return writers.processIds().size() == 1; }, 10000));

    const UpdateResult result = update(request, &writers);
    EXPECT_EQ(result.written.size(), 6) << result.message.toStdString();
    EXPECT_EQ(writers.processIds().size(), 2);
    EXPECT_FALSE(writers.processIds().contains(warm[0]));
}

// Killed in the middle of a run, a writer's photos are read back and judged by what they hold;
// stopped by "Interrompi", the photos it did not reach stay unwritten.
TEST_F(WarmWriters, KilledOrStoppedInMidRunLeavesEveryPhotoJudged) {
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "killed" : "stopped");
        const UpdateRequest request = photos(60);
        writers.warmUp();
        UpdateRun run(runner, systemCommandLineLimit(), 1);
        run.setWriters(&writers);
        bool done = false;
        QObject::connect(&run, &UpdateRun::progress, [&](int count, int) {
            if (count < 5 || done) return;
            done = true;
            if (killed) {
                for (const qint64 pid : writers.processIds()) ::kill(pid_t(pid), SIGKILL);
            } else {
                run.cancel();
            }
        });
        const UpdateResult result = finishedrun::started(run, request);
        ASSERT_TRUE(done);
        EXPECT_GE(result.written.size(), 5) << result.message.toStdString();
        EXPECT_LT(result.written.size(), 60) << result.message.toStdString();
        // Each photo's verdict is what it holds.
        for (int line = 0; line < request.photos.size(); ++line) {
            const QByteArray lens = exiftoollisting::run(
                {"-s3", "-LensModel", photoDir.filePath(request.photos[line].name)});
            EXPECT_EQ(result.written.contains(line), lens.trimmed() == "Helios 44-2 58mm f/2")
                << request.photos[line].name.toStdString();
        }
        // The next run has its writers again.
        UpdateRequest rest = request;
        for (const int line : result.written) rest.photos[line].ticked = false;
        EXPECT_TRUE(update(rest, &writers).allWritten());
    }
}

// An owner program with its writers warm: killed, ended at once, or interrupted or terminated
// with its whole process group, it leaves no exiftool behind.
TEST_F(WarmWriters, NoWriterOutlivesItsProgram) {
    for (const char* end : {"kill", "group-int", "group-term"}) {
        SCOPED_TRACE(end);
        QProcess owner;
        owner.start("setsid", {QCoreApplication::applicationDirPath() + "/warmowner",
                               testsupport::stageDir() + "/", tempDir.path() + "/"});
        ASSERT_TRUE(owner.waitForStarted(-1));
        while (!owner.canReadLine() && owner.waitForReadyRead(30000)) {
        }
        const QList<QByteArray> ids = owner.readLine().trimmed().split(' ');
        ASSERT_EQ(ids.size(), 2) << owner.readAllStandardError().toStdString();
        const pid_t ownerPid = pid_t(owner.processId());
        if (QByteArray(end) == "kill")
            ::kill(ownerPid, SIGKILL);
        else
            ::kill(-ownerPid, QByteArray(end) == "group-int" ? SIGINT : SIGTERM);
        ASSERT_TRUE(owner.waitForFinished(10000));
        for (const QByteArray& id : ids)
            EXPECT_TRUE(processEndsWithin(id.toLongLong(), 10000)) << id.toStdString();
    }
}

// What the writers' input carries unchanged: an assignment unless exiftool would drop a blank
// after its "=", no line end, no step of exiftool's own.
TEST(WarmWritersInput, CarriesEveryAssignmentExiftoolTakesUnchanged) {
    struct Row {
        const char* argument;
        bool carried;
    };
    const Row rows[] = {
        {"-Artist=Mario Rossi", true},
        {"-Artist=Mario $1 @x", true},
        {"-IFD0:Artist#^=", true},
        {"-ExifIFD:MaxApertureValue#^=4.49999024812953", true},
        {"-XMP-dc:Creator=", true},
        {"-Artist= Mario", false},  // exiftool drops one blank after "="
        {"-Artist =Mario", false},
        {"-Artist=a\nb", false},
        {"-execute", false},
        {"-@", false},
        {"-stay_open", false},
        {"lentaradoc=1", true},
        {"/photos/a b.jpg", true},
        {"/photos/a\nb.jpg", true},  // as an escaped line
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.argument);
        EXPECT_EQ(ResidentExiftool::canCarry({QString::fromUtf8(row.argument)}), row.carried);
    }
}

}  // namespace
