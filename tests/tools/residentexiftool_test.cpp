// The resident readout exiftool against the real exiftool of the staged tool directory, and its
// lifetime, checked by process id.
#include <csignal>
#include <optional>
#include <vector>

#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "photos/previewcommands.h"
#include "picturefixture.h"
#include "support/testsupport.h"
#include "tools/residentexiftool.h"
#include "tools/toolrunner.h"

using namespace testsupport;

namespace {

QByteArray jpegBytes(QColor colour) {
    return picturefixture::jpegBytes(picturefixture::plainPicture({48, 32}, colour));
}

class ResidentReadout : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(sandbox.isValid()); }

    QString photo(const QString& name, const QByteArray& bytes,
                  const QStringList& assignments = {}) {
        const QString path = sandbox.path() + "/" + name;
        writeFile(path, bytes);
        if (!assignments.isEmpty()) {
            QProcess exiftool;
            exiftool.start(stageDir() + "/exiftool", QStringList{"-q", "-overwrite_original"} +
                                                         assignments + QStringList{path});
            EXPECT_TRUE(exiftool.waitForFinished(-1));
            EXPECT_EQ(exiftool.exitCode(), 0) << exiftool.readAllStandardError().toStdString();
        }
        return path;
    }
    // What a one-shot run with the error stream merged writes for these arguments.
    QByteArray oneShot(const QStringList& arguments) {
        tools.captureRun("exiftool", arguments, capture + ".once", true);
        return readFile(capture + ".once");
    }
    QByteArray resident(const QStringList& arguments) {
        exiftool.captureRun(arguments, capture);
        return readFile(capture);
    }

    QTemporaryDir sandbox;
    ToolRunner tools{stageDir() + "/"};
    ResidentExiftool exiftool{tools};
    const QString capture = sandbox.path() + "/thumbLentara.mdat";
};

}  // namespace

TEST_F(ResidentReadout, WritesTheBytesOfAOneShotRun) {
    const QByteArray jpeg = jpegBytes(Qt::darkCyan);
    const std::vector<QString> photos{
        photo("tags.jpg", jpeg,
              {"-Make=Lentara, Camera \"Works\"", "-Model=Fotocamera è 中文",
               "-Artist=  Mario \"Mimmo\" Rossi ", "-LensModel=Helios 44-2, 58mm f/2", "-ISO=400",
               "-FNumber=2.8", "-ExposureTime=1/250", "-CreateDate=2021:09:20 10:11:12"}),
        photo("una foto è $1 @x.jpg", jpeg, {"-Artist=Ada"}),
        photo("two\nlines \"q\" \\ .jpg", jpeg, {"-Artist=Bea"}),
        photo("#hash.jpg", jpeg),
        photo("  leading blanks.jpg", jpeg),
        photo("line\nand $dollar.jpg", jpeg),  // carried by a one-shot run instead
        photo("unreadable.jpg", QByteArray(3000, '\x5a')),
        photo("empty.NEF", QByteArray()),
        sandbox.path() + "/missing.jpg",
    };
    for (const QString& path : photos) {
        SCOPED_TRACE(path.toStdString());
        const QStringList arguments = readoutArguments(path);
        const QByteArray expected = oneShot(arguments);
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(resident(arguments), expected);
    }
    // One exiftool served every selection the stream can carry.
    EXPECT_NE(exiftool.processId(), 0);
    EXPECT_TRUE(ResidentExiftool::canCarry(readoutArguments(photos[2])));
    EXPECT_FALSE(ResidentExiftool::canCarry(readoutArguments(photos[5])));
}

TEST_F(ResidentReadout, OneKilledBetweenTwoSelectionsIsReplaced) {
    const QString first = photo("a.jpg", jpegBytes(Qt::red), {"-Artist=Prima"});
    const QString second = photo("b.jpg", jpegBytes(Qt::blue), {"-Artist=Seconda"});
    EXPECT_EQ(resident(readoutArguments(first)), oneShot(readoutArguments(first)));
    const qint64 killed = exiftool.processId();
    ASSERT_NE(killed, 0);
    ASSERT_EQ(::kill(pid_t(killed), SIGKILL), 0);
    ASSERT_TRUE(processEndsWithin(killed, 10000));

    const QByteArray answer = resident(readoutArguments(second));

    EXPECT_EQ(answer, oneShot(readoutArguments(second)));
    EXPECT_TRUE(answer.contains("Seconda"));
    EXPECT_NE(exiftool.processId(), 0);
    EXPECT_NE(exiftool.processId(), killed);
}

TEST_F(ResidentReadout, AnAnswerNobodyWaitedForIsDropped) {
    const QString first = photo("a.jpg", jpegBytes(Qt::red), {"-Artist=Prima"});
    const QString second = photo("b.jpg", jpegBytes(Qt::blue), {"-Artist=Seconda"});
    exiftool.send(readoutArguments(first));  // its selection failed before it waited
    EXPECT_EQ(resident(readoutArguments(second)), oneShot(readoutArguments(second)));
}

TEST_F(ResidentReadout, StopAndTheEndOfItsOwnerEndExiftoolAndItsLifeline) {
    const QString path = photo("a.jpg", jpegBytes(Qt::red));
    resident({"-s3", "-FileSize", path});
    const qint64 pid = exiftool.processId(), lifeline = exiftool.lifelineProcessId();
    ASSERT_NE(pid, 0);
    ASSERT_NE(lifeline, 0);
    exiftool.stop();
    EXPECT_TRUE(processEnded(pid));
    EXPECT_TRUE(processEnded(lifeline));
    EXPECT_EQ(exiftool.processId(), 0);

    std::optional<ResidentExiftool> scoped(std::in_place, tools);
    scoped->captureRun({"-s3", "-FileSize", path}, capture);
    const qint64 scopedPid = scoped->processId();
    ASSERT_NE(scopedPid, 0);
    EXPECT_FALSE(processEnded(scopedPid));
    scoped.reset();
    EXPECT_TRUE(processEnded(scopedPid));
}

TEST_F(ResidentReadout, NoExiftoolOutlivesItsOwnerKilledOrEndedAtOnce) {
    const QString path = photo("a.jpg", jpegBytes(Qt::red));
    for (const char* end : {"kill", "exit"}) {
        SCOPED_TRACE(end);
        QProcess owner;
        owner.start(QCoreApplication::applicationDirPath() + "/residentowner",
                    {stageDir() + "/", path, capture, end});
        ASSERT_TRUE(owner.waitForStarted(-1));
        while (!owner.canReadLine() && owner.waitForReadyRead(30000)) {
        }
        const QList<QByteArray> ids = owner.readLine().trimmed().split(' ');
        ASSERT_EQ(ids.size(), 2) << owner.readAllStandardError().toStdString();
        const qint64 pid = ids[0].toLongLong(), lifeline = ids[1].toLongLong();
        ASSERT_GT(pid, 0);
        EXPECT_FALSE(processEnded(pid));
        EXPECT_FALSE(readFile(capture).isEmpty());

        if (QByteArray(end) == "kill")
            ::kill(pid_t(owner.processId()), SIGKILL);
        else
            owner.write("end\n");  // it ends at once, as Abort in the error dialog does
        owner.waitForFinished(-1);

        EXPECT_TRUE(processEndsWithin(pid, 10000));
        EXPECT_TRUE(processEndsWithin(lifeline, 10000));
    }
}

TEST_F(ResidentReadout, MissingExiftoolGivesTheRunnersMessage) {
    QTemporaryDir empty;
    const ToolRunner elsewhere(empty.path() + "/");
    ResidentExiftool nowhere(elsewhere);
    EXPECT_EQ(failureOf([&] { nowhere.captureRun(readoutArguments("x.jpg"), capture); }),
              "Executable not found: \"" + empty.path() + "/exiftool\"");
}

// With a fake exiftool that speaks the resident protocol: a hung one is stopped through the
// runner's cancel(), and the next command starts a new one.
TEST(ResidentReadoutFake, AHungExiftoolIsStoppedByCancelAndReplaced) {
    QTemporaryDir toolDir;
    writeFakeTool(toolDir.path(), "exiftool",
                  "if [ -e \"$0.hang\" ]; then exec sleep 600; fi\necho \"answer $*\"\n");
    writeFile(toolDir.path() + "/exiftool.hang", "");
    ToolRunner tools(toolDir.path() + "/");
    ResidentExiftool exiftool(tools);
    const QString capture = toolDir.path() + "/capture";

    tools.setEventsWhileWaiting(true);
    QTimer::singleShot(100, [&] { tools.cancel(); });
    EXPECT_EQ(failureOf([&] { exiftool.captureRun({"a.jpg"}, capture); }),
              "Operazione interrotta: \"" + toolDir.path() + "/exiftool\" è stato fermato.");
    EXPECT_EQ(exiftool.processId(), 0);

    QFile::remove(toolDir.path() + "/exiftool.hang");
    exiftool.captureRun({"b.jpg"}, capture);
    EXPECT_EQ(readFile(capture), "answer b.jpg\n");
    EXPECT_EQ(recordedRuns(toolDir.path(), "exiftool"), 2);
}
