// The resident readout exiftool against the real exiftool of the staged tool directory, and its
// lifetime, checked by process id.
#include <csignal>
#include <optional>
#include <utility>
#include <vector>

#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "jobwait.h"
#include "photos/previewcommands.h"
#include "picturefixture.h"
#include "support/mount.h"
#include "support/testsupport.h"
#include "tools/residentexiftool.h"
#include "tools/toolrunner.h"

using namespace testsupport;

namespace {

QByteArray jpegBytes(QColor colour) {
    return picturefixture::jpegBytes(picturefixture::plainPicture({48, 32}, colour));
}

// What became of one command handed to a resident exiftool.
struct Reply {
    // Set by either signal, so it ends the wait in replyTo(); still false in a reply that ran into
    // the deadline.
    bool came = false;
    bool failed = false;
    QByteArray answer;
    QString failure;
};

// Handles events until the command's answer or failure has come, at most the deadline.
Reply replyTo(ResidentExiftool& exiftool, int ticket, int deadlineMs = jobwait::kDeadlineMs) {
    // Callers have already called send() to get the ticket, so these connections catch only a
    // reply that comes later, through the event loop. One emitted inside send() would be missed
    // and the wait would run to its deadline.
    Reply reply;
    const auto answered = QObject::connect(&exiftool, &ResidentExiftool::answered,
                                           [&reply, ticket](int t, const QByteArray& answer) {
                                               // Replies to other commands may arrive during this
                                               // wait, as when two are sent together and only the
                                               // second is waited for.
                                               if (t != ticket) return;
                                               reply.came = true;
                                               reply.answer = answer;
                                           });
    const auto failed = QObject::connect(&exiftool, &ResidentExiftool::failed,
                                         [&reply, ticket](int t, const QString& message) {
                                             if (t != ticket) return;
                                             reply.came = reply.failed = true;
                                             reply.failure = message;
                                         });
    if (!testsupport::waitUntil([&reply] { return reply.came; }, deadlineMs))
        ADD_FAILURE() << "no reply to command " << ticket << " within " << deadlineMs << " ms";
    // Both lambdas hold a reference to the local reply, while the exiftool object lives on; left
    // connected, they would write to a dead variable at the next signal.
    QObject::disconnect(answered);
    QObject::disconnect(failed);
    return reply;
}

// Gives each test a sandbox folder and two ways to read a photo in it: resident() through the
// long-lived exiftool, and oneShot() through a run of its own, whose bytes serve as the expected
// ones.
class ResidentReadout : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running without a folder.
    void SetUp() override { ASSERT_TRUE(sandbox.isValid()); }

    QString photo(const QString& name, const QByteArray& bytes,
                  const QStringList& assignments = {}) {
        const QString path = sandbox.path() + "/" + name;
        writeFile(path, bytes);
        // The tags are written by a separate process, apart from the runner and the resident
        // exiftool under test. Without assignments the bytes stay exactly as given, which the
        // unreadable and the empty photo need.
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
        // An empty text means that the runner reported no failure. The output goes to a file name
        // of its own, so the plain capture path stays free for the owner program's test.
        EXPECT_EQ(jobwait::capture(tools, "exiftool", arguments, capture + ".once", true), "");
        return readFile(capture + ".once");
    }
    QByteArray resident(const QStringList& arguments) {
        // send() returns the ticket that replyTo() then waits for. After a failure the answer is
        // empty, so the caller's comparison fails as well.
        const Reply reply = replyTo(exiftool, exiftool.send(arguments));
        EXPECT_FALSE(reply.failed) << reply.failure.toStdString();
        return reply.answer;
    }

    // The order of these members matters: the runner is built before the resident exiftool that
    // takes it, and the sandbox before the capture path made from it. Destruction goes the other
    // way, so exiftool ends before its runner and the folder is removed after both.
    QTemporaryDir sandbox;
    ToolRunner tools{stageDir() + "/"};
    ResidentExiftool exiftool{tools};
    const QString capture = sandbox.path() + "/thumbLentara.mdat";
};

}  // namespace

// The names hold what a line-based argument stream could garble: line breaks, quotes, a backslash,
// a dollar, a hash, leading blanks. The contents range from tagged photos to unreadable, empty and
// missing files, whose messages must match as well.
TEST_F(ResidentReadout, WritesTheBytesOfAOneShotRun) {
    const QByteArray jpeg = jpegBytes(Qt::darkCyan);
    // The checks at the end pick photos[2] and photos[5] by index, so a new entry belongs after
    // those or the indexes must follow.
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
    // The process id seen after the first photo. It must stay the same after every later one,
    // including the photo a one-shot run carries, which must leave the resident process in place.
    qint64 served = 0;
    for (const QString& path : photos) {
        SCOPED_TRACE(path.toStdString());
        const QStringList arguments = readoutArguments(path);
        const QByteArray expected = oneShot(arguments);
        // Two empty outputs would compare equal, so even the missing file has to yield some text.
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(resident(arguments), expected);
        // One exiftool served every selection the stream can carry.
        if (served == 0) served = exiftool.processId();
        EXPECT_EQ(exiftool.processId(), served);
    }
    EXPECT_NE(served, 0);
    // A line break alone can be carried; a line break together with a dollar cannot.
    EXPECT_TRUE(ResidentExiftool::canCarry(readoutArguments(photos[2])));
    EXPECT_FALSE(ResidentExiftool::canCarry(readoutArguments(photos[5])));
}

// Where its configuration cannot be written (the temporary folder full), no resident exiftool
// starts, since it would not end with this program: one-shot runs answer, with the same bytes.
TEST_F(ResidentReadout, WithoutItsConfigurationOneShotRunsAnswer) {
    const QString temporary = sandbox.path() + "/tmp";
    ASSERT_TRUE(QDir().mkpath(temporary));
    // Declared ahead of the runner and the resident exiftool, so the file system is detached only
    // after both are gone.
    const Mount disk("lentara-test", temporary, "tmpfs", 0, "size=64k");
    if (!disk.failure().empty())
        GTEST_SKIP() << "a full disk is a small tmpfs, which needs the superuser to mount: "
                     << disk.failure();
    // Must come after the mount and its check: with no tmpfs in place this would fill the disk
    // that holds the sandbox.
    fillUp(temporary);
    ToolRunner fullTools(stageDir() + "/", temporary + "/");
    ResidentExiftool readout(fullTools);
    // The second photo shows that the one-shot answer also holds for later commands, not just for
    // the first failed start.
    for (const QColor colour : {Qt::darkRed, Qt::darkBlue}) {
        const QStringList arguments = readoutArguments(photo("a.jpg", jpegBytes(colour)));
        const Reply reply = replyTo(readout, readout.send(arguments));
        EXPECT_FALSE(reply.failed) << reply.failure.toStdString();
        // The expected bytes come from the fixture's own runner, whose capture file lies outside
        // the full file system.
        EXPECT_EQ(reply.answer, oneShot(arguments));
        EXPECT_EQ(readout.processId(), 0);
    }
}

TEST_F(ResidentReadout, OneKilledBetweenTwoSelectionsIsReplaced) {
    const QString first = photo("a.jpg", jpegBytes(Qt::red), {"-Artist=Prima"});
    const QString second = photo("b.jpg", jpegBytes(Qt::blue), {"-Artist=Seconda"});
    EXPECT_EQ(resident(readoutArguments(first)), oneShot(readoutArguments(first)));
    const qint64 killed = exiftool.processId();
    ASSERT_NE(killed, 0);
    ASSERT_EQ(::kill(pid_t(killed), SIGKILL), 0);
    // A killed child not yet collected counts as ended here. The wait sleeps without handling
    // events, so the next command is sent before the event loop has had a turn to report the
    // death.
    ASSERT_TRUE(processEndsWithin(killed, 10000));

    const QByteArray answer = resident(readoutArguments(second));

    EXPECT_EQ(answer, oneShot(readoutArguments(second)));
    // Shows that the two equal outputs hold the photo's tag and are not the same error text twice.
    EXPECT_TRUE(answer.contains("Seconda"));
    EXPECT_NE(exiftool.processId(), 0);
    EXPECT_NE(exiftool.processId(), killed);
}

TEST_F(ResidentReadout, CommandsHandedTogetherAreAnsweredInOrderEachWithItsOwnBytes) {
    const QString first = photo("a.jpg", jpegBytes(Qt::red), {"-Artist=Prima"});
    const QString second = photo("b.jpg", jpegBytes(Qt::blue), {"-Artist=Seconda"});
    std::vector<int> order;
    // Records every answer from before the first command on, since replyTo() below looks at the
    // second ticket only.
    QObject::connect(&exiftool, &ResidentExiftool::answered,
                     [&order](int ticket) { order.push_back(ticket); });
    const int firstTicket = exiftool.send(readoutArguments(first));
    const int secondTicket = exiftool.send(readoutArguments(second));
    // No event has been handled since the two calls, so neither command can have been answered
    // yet.
    EXPECT_EQ(exiftool.waiting(), 2);
    const Reply secondReply = replyTo(exiftool, secondTicket);
    EXPECT_EQ(secondReply.answer, oneShot(readoutArguments(second)));
    EXPECT_EQ(order, (std::vector<int>{firstTicket, secondTicket}));
    EXPECT_EQ(exiftool.waiting(), 0);
}

TEST_F(ResidentReadout, StopAndTheEndOfItsOwnerEndExiftool) {
    const QString path = photo("a.jpg", jpegBytes(Qt::red));
    // The answer does not matter here; the command only gets an exiftool running.
    resident({"-s3", "-FileSize", path});
    const qint64 pid = exiftool.processId();
    ASSERT_NE(pid, 0);
    exiftool.stop();
    // Asked at once, without a grace period: stop() has to return with the process already ended.
    // The same goes for the destructor below.
    EXPECT_TRUE(processEnded(pid));
    EXPECT_EQ(exiftool.processId(), 0);

    // The optional lets reset() run the destructor at a chosen moment, between the two checks of
    // the process.
    std::optional<ResidentExiftool> scoped(std::in_place, tools);
    EXPECT_FALSE(replyTo(*scoped, scoped->send({"-s3", "-FileSize", path})).failed);
    const qint64 scopedPid = scoped->processId();
    ASSERT_NE(scopedPid, 0);
    EXPECT_FALSE(processEnded(scopedPid));
    scoped.reset();
    EXPECT_TRUE(processEnded(scopedPid));
}

// The owner is a small program; exiftool is the real one or a wrapper script that runs the real
// one as its child, which must go with it. The owner is killed, ends at once, or is interrupted
// or terminated with its whole process group (Ctrl+C in its terminal, the end of its session).
TEST_F(ResidentReadout, NoExiftoolOutlivesItsOwnerKilledOrEndedAtOnce) {
    const QString path = photo("a.jpg", jpegBytes(Qt::red));
    const QString wrapperDir = sandbox.path() + "/wrapper";
    ASSERT_TRUE(QDir().mkpath(wrapperDir));
    // Its input is handed on through another descriptor: a background job's own is the null
    // device.
    writeFile(wrapperDir + "/exiftool", "#!/bin/sh\nexec 3<&0\n\"" + stageDir().toUtf8() +
                                            "/exiftool\" \"$@\" <&3 3<&- &\n"
                                            "echo $! > \"$0.child\"\nwait $!\n");
    QFile::setPermissions(wrapperDir + "/exiftool",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Eight rounds: each of the four ends with the real exiftool and then with the wrapper.
    for (const bool wrapped : {false, true}) {
        for (const char* end : {"kill", "exit", "group-int", "group-term"}) {
            SCOPED_TRACE(std::string(wrapped ? "wrapped, " : "") + end);
            // Leftovers of the previous round would satisfy the checks below with an old capture
            // or an old process id.
            QFile::remove(capture);
            QFile::remove(wrapperDir + "/exiftool.child");
            QProcess owner;
            // A session and process group of its own, as a program started from a terminal.
            owner.start("setsid", {QCoreApplication::applicationDirPath() + "/residentowner",
                                   (wrapped ? wrapperDir : stageDir()) + "/", path, capture,
                                   QByteArray(end) == "exit" ? "exit" : "kill"});
            ASSERT_TRUE(owner.waitForStarted(-1));
            // Goes round until a whole line has come; it also stops when nothing more arrives for
            // 30 seconds or the owner has ended.
            while (!owner.canReadLine() && owner.waitForReadyRead(30000)) {
            }
            const QList<QByteArray> ids = owner.readLine().trimmed().split(' ');
            // An empty line still splits into one empty item, which passes here, becomes 0 and is
            // caught by the check on the ids below.
            ASSERT_EQ(ids.size(), 1) << owner.readAllStandardError().toStdString();
            std::vector<qint64> pids = {ids[0].toLongLong()};
            // The wrapper's script and the exiftool it started are two processes, and both must
            // go. The second id comes from the file the script writes.
            if (wrapped)
                pids.push_back(readFile(wrapperDir + "/exiftool.child").trimmed().toLongLong());
            for (const qint64 pid : pids) {
                // An id of 0 would make kill() address the test's own process group, so the check
                // on the process would say nothing about exiftool.
                ASSERT_GT(pid, 0);
                EXPECT_FALSE(processEnded(pid)) << pid;
            }
            EXPECT_FALSE(readFile(capture).isEmpty());

            // setsid forks only when it already leads a process group, which a child of QProcess
            // does not. This id is therefore the owner's own and its group's, and the negative
            // number below signals the whole group.
            const pid_t ownerPid = pid_t(owner.processId());
            if (QByteArray(end) == "kill")
                ::kill(ownerPid, SIGKILL);
            else if (QByteArray(end) == "exit")
                owner.write("end\n");  // it ends at once, as Abort in the error dialog does
            else
                ::kill(-ownerPid, QByteArray(end) == "group-int" ? SIGINT : SIGTERM);
            ASSERT_TRUE(owner.waitForFinished(10000));

            // The processes end as a consequence of the owner's end, possibly a little after it,
            // so they get up to ten seconds.
            for (const qint64 pid : pids) EXPECT_TRUE(processEndsWithin(pid, 10000)) << pid;
        }
    }
}

TEST_F(ResidentReadout, MissingExiftoolGivesTheRunnersMessage) {
    QTemporaryDir empty;
    ToolRunner elsewhere(empty.path() + "/");
    ResidentExiftool nowhere(elsewhere);
    const QString expected = "Executable not found: \"" + empty.path() + "/exiftool\"";
    // For arguments the stream can carry, the missing program shows at the start: send() itself
    // throws, and there is no ticket to wait for.
    EXPECT_EQ(failureOf([&] { nowhere.send(readoutArguments("x.jpg")); }), expected);
    // Arguments the stream cannot carry go to a one-shot run, which fails alike.
    const Reply reply = replyTo(nowhere, nowhere.send(readoutArguments("line\nand $dollar.jpg")));
    // Here send() returned a ticket, and the same message comes through the failed signal instead.
    EXPECT_TRUE(reply.failed);
    EXPECT_EQ(reply.failure, expected);
}

// With a fake exiftool that speaks the resident protocol: a hung one is stopped, through its own
// cancel() or the runner's cancelAll(), its command fails, and the next command starts a new one.
TEST(ResidentReadoutFake, AHungExiftoolIsStoppedAndReplaced) {
    QTemporaryDir toolDir;
    // The body looks for the ".hang" file at each command, so the test can switch between hanging
    // and answering. "exec" makes sleep take the place of the subshell, so the script's trap kills
    // the sleep itself.
    writeFakeTool(toolDir.path(), "exiftool",
                  "if [ -e \"$0.hang\" ]; then exec sleep 600; fi\necho \"answer $*\"\n");
    ToolRunner tools(toolDir.path() + "/");
    // One second, well within the five allowed below for the reply and for the process to go.
    tools.setInterruptGrace(1000);
    ResidentExiftool exiftool(tools);
    const QString stopped =
        "Operazione interrotta: \"" + toolDir.path() + "/exiftool\" è stato fermato.";
    const std::vector<std::pair<const char*, std::function<void()>>> stops = {
        {"its own cancel", [&] { exiftool.cancel(); }},
        {"the runner's cancelAll", [&] { tools.cancelAll(); }},
    };
    // Counts the commands the fake has begun, two in each round: the hung one makes it 1 and then
    // 3, the answered one 2 and then 4.
    int runs = 0;
    for (const auto& [name, stop] : stops) {
        SCOPED_TRACE(name);
        writeFile(toolDir.path() + "/exiftool.hang", "");
        const int hung = exiftool.send({"a.jpg"});
        ++runs;
        // Stopping must wait until the script has recorded the run; otherwise the stop could come
        // before the command had reached the hanging body.
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return recordedRuns(toolDir.path(), "exiftool") == runs; }, 10000));
        EXPECT_TRUE(tools.busy());
        stop();
        const Reply reply = replyTo(exiftool, hung, 5000);
        EXPECT_TRUE(reply.failed);
        EXPECT_EQ(reply.failure, stopped);
        // The reply may come before the process is gone, so its end is waited for separately.
        EXPECT_TRUE(testsupport::waitUntil([&] { return exiftool.processId() == 0; }, 5000));
        EXPECT_FALSE(tools.busy());

        // Removed before the next command, or the replacement would hang as well.
        QFile::remove(toolDir.path() + "/exiftool.hang");
        const Reply next = replyTo(exiftool, exiftool.send({"b.jpg"}), 10000);
        ++runs;
        EXPECT_FALSE(next.failed) << next.failure.toStdString();
        // The answer repeats the command's arguments, so it also shows that nothing of the stopped
        // command was carried over.
        EXPECT_EQ(next.answer, "answer b.jpg\n");
        EXPECT_EQ(recordedRuns(toolDir.path(), "exiftool"), runs);
    }
}
