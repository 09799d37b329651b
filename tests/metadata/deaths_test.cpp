// The update run when its exiftool dies, with the real exiftool of the staged tool directory run
// through a wrapper that dies at a chosen point: every photo is judged by what it holds, and what
// exiftool leaves beside a photo is settled.

#include <optional>

#include <signal.h>

#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "metadata/finishedrun.h"
#include "metadata/undorun.h"
#include "metadata/updaterun.h"
#include "snapshot/crashedruns.h"
#include "snapshot/exactvalues.h"
#include "snapshot/undosnapshot.h"
#include "support/qstringprint.h"
#include "support/testsupport.h"
#include "tools/runfiles.h"
#include "tools/toolrunner.h"

namespace {

// A tool directory whose exiftool hands the runs that only read to the real one and, for a writing
// run, runs `writing` (bash, with the real exiftool in $real, the options up to "-progress" in
// "${opts[@]}" and the photos in "${files[@]}"), then dies by SIGKILL.
struct DyingExiftool {
    QTemporaryDir toolDir, photoDir;
    QStringList names;

    void make(const QByteArray& writing, int photos) {
        ASSERT_TRUE(toolDir.isValid() && photoDir.isValid());
        ASSERT_NO_FATAL_FAILURE(dieAfter(writing));
        for (int i = 0; i < photos; ++i) {
            QImage picture(48, 32, QImage::Format_RGB32);
            picture.fill(QColor::fromHsv(i * 30 % 360, 200, 200));
            names << QString("p%1.jpg").arg(i);
            ASSERT_TRUE(picture.save(photoDir.filePath(names.back()), "JPEG"));
        }
    }
    // What the exiftool of a writing run does from now on.
    void dieAfter(const QByteArray& writing) {
        const QByteArray real = QFile::encodeName(testsupport::stageDir() + "/exiftool");
        testsupport::writeFile(
            toolDir.filePath("exiftool"),
            "#!/usr/bin/env bash\nreal='" + real +
                "'\n"
                "case \" $* \" in *\" -overwrite_original_in_place \"*) ;; *) exec \"$real\" "
                "\"$@\" ;; esac\n"
                "args=(\"$@\")\n"
                "for i in \"${!args[@]}\"; do [ \"${args[$i]}\" = -progress ] && p=$i; done\n"
                "opts=(\"${args[@]:0:$((p + 1))}\")\n"
                "files=(\"${args[@]:$((p + 1))}\")\n" +
                writing + "\nkill -KILL $$\n");
        ASSERT_TRUE(QFile::setPermissions(toolDir.filePath("exiftool"),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    // The update run over every photo; stopped once the progress reaches stopAt, when given.
    UpdateResult run(const QString& snapshotFile = {}, std::optional<int> stopAt = {}) {
        UpdateRequest request;
        request.lens = {"Jupiter-9", "2", "2", "85", "128"};
        request.folder = photoDir.path();
        for (const QString& name : names) request.photos << PhotoLine{name, true};
        ToolRunner runner(toolDir.path() + "/");
        UpdateRun update(runner, systemCommandLineLimit(), 1);
        update.setSnapshotFile(snapshotFile);
        QObject::connect(&update, &UpdateRun::progress, [&](int done, int) {
            if (stopAt && done == *stopAt) update.cancel();
        });
        return finishedrun::started(update, request);
    }
    QString lensOf(const QString& name) const {
        QProcess read;
        read.start(testsupport::stageDir() + "/exiftool",
                   {"-s3", "-LensModel", photoDir.filePath(name)});
        read.waitForFinished(-1);
        return QString::fromUtf8(read.readAllStandardOutput()).trimmed();
    }
};

// Killed after N of its M photos: exactly those N count as written and are unticked. A wrapper
// that reports the kill as its own status 128 + 9, as a shell does, tells the same death.
TEST(ExiftoolDeaths, KilledAfterSomePhotosGivesExactlyThoseAsWritten) {
    for (const QByteArray& ending : {QByteArray(), QByteArray("\nexit 137")}) {
        SCOPED_TRACE(ending.isEmpty() ? "killed" : "status 137");
        DyingExiftool tool;
        ASSERT_NO_FATAL_FAILURE(
            tool.make("\"$real\" \"${opts[@]}\" \"${files[@]:0:3}\"" + ending, 7));
        const UpdateResult result = tool.run();
        ASSERT_EQ(result.kind, UpdateResult::Kind::Finished) << result.message.toStdString();
        EXPECT_EQ(result.written, (QList<int>{0, 1, 2})) << result.message.toStdString();
        ASSERT_EQ(result.failures.size(), 4);
        for (const PhotoFailure& failure : result.failures)
            EXPECT_TRUE(failure.reason.contains("in modo anomalo")) << failure.reason.toStdString();
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(tool.lensOf(tool.names[i]), i < 3 ? "Jupiter-9" : "") << i;
    }
}

// Killed while copying the finished temporary file back over the photo: the photo, half old and
// half new, is replaced whole by the temporary file and reported as written, with a note.
TEST(ExiftoolDeaths, ACutCopyBackIsRestoredFromTheTemporaryFile) {
    DyingExiftool tool;
    ASSERT_NO_FATAL_FAILURE(tool.make(
        "f=\"${files[0]}\"\n"
        "write=()\n"
        "for o in \"${opts[@]}\"; do\n"
        "  case \"$o\" in -overwrite_original_in_place|-progress|-efile3) ;;\n"
        "  *lentara-efile-*) ;; *) write+=(\"$o\") ;; esac\n"
        "done\n"
        "\"$real\" \"${write[@]}\" -o \"${f}_exiftool_tmp\" \"$f\" >/dev/null 2>&1\n"
        "size=$(stat -c %s \"${f}_exiftool_tmp\")\n"
        "head -c $((size / 2)) \"${f}_exiftool_tmp\" | dd of=\"$f\" conv=notrunc 2>/dev/null",
        3));
    const QString photo = tool.photoDir.filePath("p0.jpg");
    const UpdateResult result = tool.run();
    ASSERT_EQ(result.kind, UpdateResult::Kind::Finished) << result.message.toStdString();
    EXPECT_EQ(result.written, QList<int>{0}) << result.message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(photo + "_exiftool_tmp"));
    EXPECT_EQ(tool.lensOf("p0.jpg"), "Jupiter-9");
    EXPECT_FALSE(QImage(photo).isNull());
    EXPECT_TRUE(result.message.contains(photo + ": ripristinata dal file temporaneo di exiftool"))
        << result.message.toStdString();
    EXPECT_EQ(tool.lensOf("p1.jpg"), "");
}

// "Interrompi" while exiftool copies the photo under way back: exiftool holds the interrupt until
// the copy is whole, then ends without naming that photo (as exiftool 12.57 does). The photo is
// judged by what it holds; one interrupted before its copy-back began is not written.
TEST(ExiftoolDeaths, ThePhotoUnderWayWhenInterruptedIsJudgedByWhatItHolds) {
    for (const bool copiedBack : {true, false}) {
        SCOPED_TRACE(copiedBack ? "interrupted in the copy-back" : "interrupted before it");
        DyingExiftool tool;
        // p0 written and gone past, p1 under way when the interrupt comes, p2 never reached.
        ASSERT_NO_FATAL_FAILURE(tool.make(
            QByteArray("trap '") +
                (copiedBack ? "\"$real\" \"${opts[@]}\" \"${files[1]}\" >/dev/null 2>&1; " : "") +
                "exit 1' INT\n"
                "\"$real\" \"${opts[@]}\" \"${files[0]}\" >/dev/null 2>&1\n"
                "echo \"======== ${files[0]} [1/3]\"\n"
                "echo \"======== ${files[1]} [2/3]\"\n"
                "sleep 60 & wait",
            3));
        const UpdateResult result = tool.run({}, 1);
        ASSERT_EQ(result.kind, UpdateResult::Kind::Finished) << result.message.toStdString();
        EXPECT_EQ(result.written, copiedBack ? (QList<int>{0, 1}) : QList<int>{0})
            << result.message.toStdString();
        for (const PhotoFailure& failure : result.failures)
            EXPECT_EQ(failure.reason, "aggiornamento interrotto") << failure.name.toStdString();
        EXPECT_EQ(tool.lensOf("p1.jpg"), copiedBack ? "Jupiter-9" : "");
        EXPECT_EQ(tool.lensOf("p2.jpg"), "");
    }
}

// The same for an undo: the photo it had under way is restored when exiftool had begun copying it
// back, and leaves the snapshot; otherwise it stays there for another try.
TEST(ExiftoolDeaths, ThePhotoUnderWayWhenAnUndoIsInterruptedIsToldAsItIs) {
    for (const bool copiedBack : {true, false}) {
        SCOPED_TRACE(copiedBack ? "interrupted in the copy-back" : "interrupted before it");
        QTemporaryDir snapshotDir;
        ASSERT_TRUE(snapshotDir.isValid());
        const QString file = undoSnapshotPath(snapshotDir.path() + "/");
        DyingExiftool tool;
        ASSERT_NO_FATAL_FAILURE(tool.make("exec \"$real\" \"$@\"", 3));
        QHash<QString, QByteArray> original;
        for (const QString& name : tool.names) {
            original[name] = testsupport::readFile(tool.photoDir.filePath(name));
            testsupport::writeFile(tool.photoDir.filePath(name + ".orig"), original[name]);
        }
        ASSERT_EQ(tool.run(file).written, (QList<int>{0, 1, 2}));

        // The undo's exiftool puts p0 back and goes past it, then is interrupted on p1; cp writes
        // over the photo in place, as exiftool's copy-back does.
        const QByteArray dir = QFile::encodeName(tool.photoDir.path());
        const auto putBack = [&](const char* name) {
            return "cp '" + dir + "/" + name + ".orig' '" + dir + "/" + name + "'";
        };
        ASSERT_NO_FATAL_FAILURE(tool.dieAfter(
            "trap '" + (copiedBack ? putBack("p1.jpg") + "; " : QByteArray()) + "exit 1' INT\n" +
            putBack("p0.jpg") + "\n" + "echo \"======== " + dir + "/p0.jpg [1/3]\"\n" +
            "echo \"======== " + dir + "/p1.jpg [2/3]\"\n" + "sleep 60 & wait"));
        ToolRunner runner(tool.toolDir.path() + "/");
        UndoRun undo(runner, file, systemCommandLineLimit(), 1);
        bool finished = false;
        QObject::connect(&undo, &UndoRun::finished, [&finished] { finished = true; });
        QObject::connect(&undo, &UndoRun::progress, [&](int done, int) {
            if (done == 1) undo.cancel();
        });
        undo.confirmAndStart([](const QString&, const QString&) { return true; });
        ASSERT_TRUE(testsupport::waitUntil([&finished] { return finished; }, 60000));
        QStringList restored{tool.photoDir.filePath("p0.jpg")};
        if (copiedBack) restored << tool.photoDir.filePath("p1.jpg");
        EXPECT_EQ(undo.result().restored, restored) << undo.result().message.toStdString();
        EXPECT_EQ(testsupport::readFile(tool.photoDir.filePath("p1.jpg")) == original["p1.jpg"],
                  copiedBack);

        const std::optional<UndoSnapshot> left = loadSnapshot(file);
        ASSERT_TRUE(left);
        QStringList kept;
        for (const SnapshotPhoto& photo : left->photos) kept << photo.path;
        QStringList stay{tool.photoDir.filePath("p2.jpg")};
        if (!copiedBack) stay.prepend(tool.photoDir.filePath("p1.jpg"));
        EXPECT_EQ(kept, stay);
    }
}

// A temporary file left by an earlier run is not the run's: exiftool refuses that photo with its
// own words, and the report names the file; nothing of it is touched.
TEST(ExiftoolDeaths, ALeftoverTemporaryFileIsNamedAndLeftAlone) {
    DyingExiftool tool;
    ASSERT_NO_FATAL_FAILURE(tool.make("exec \"$real\" \"$@\"", 2));
    const QString leftover = tool.photoDir.filePath("p1.jpg_exiftool_tmp");
    testsupport::writeFile(leftover, "earlier");
    const UpdateResult result = tool.run();
    EXPECT_EQ(result.written, QList<int>{0}) << result.message.toStdString();
    ASSERT_EQ(result.failures.size(), 1);
    EXPECT_TRUE(result.failures[0].reason.contains("Temporary file already exists"))
        << result.failures[0].reason.toStdString();
    EXPECT_TRUE(result.message.contains(leftover)) << result.message.toStdString();
    EXPECT_EQ(testsupport::readFile(leftover), "earlier");
}

// The real exiftool killed by SIGKILL in the middle of a run that keeps the undo snapshot: every
// photo found written has its old values in the snapshot, none stuck in exiftool's output buffer,
// and the undo puts each of them back.
TEST(ExiftoolDeaths, EveryPhotoWrittenBeforeAKillCanBeUndone) {
    QTemporaryDir photoDir, snapshotDir;
    ASSERT_TRUE(photoDir.isValid() && snapshotDir.isValid());
    QStringList names;
    // Enough photos that the kill lands well before the end, even on a loaded machine.
    for (int i = 0; i < 240; ++i) {
        QImage picture(48, 32, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv(i * 3 % 360, 200, 200));
        names << QString("p%1.jpg").arg(i, 3, 10, QChar('0'));
        ASSERT_TRUE(picture.save(photoDir.filePath(names.back()), "JPEG"));
    }
    const QString real = testsupport::stageDir() + "/exiftool";
    ASSERT_EQ(
        QProcess::execute(real, {"-q", "-overwrite_original", "-Artist=Prima", photoDir.path()}),
        0);
    // "<name> <Artist> <LensModel>" of every photo, "-" for a tag that is not there.
    const auto tagsOfAll = [&] {
        QProcess read;
        read.start(real, {"-T", "-FileName", "-Artist", "-LensModel", photoDir.path()});
        read.waitForFinished(-1);
        QStringList lines = QString::fromUtf8(read.readAllStandardOutput())
                                .replace('\t', ' ')
                                .split('\n', Qt::SkipEmptyParts);
        lines.sort();
        return lines;
    };
    const QStringList before = tagsOfAll();
    ASSERT_EQ(before.size(), names.size());
    ASSERT_EQ(before[0], "p000.jpg Prima -");

    UpdateRequest request;
    request.lens = {"Jupiter-9", "2", "2", "85", "128"};
    request.author = true;
    request.authorName = "Mario Rossi";
    request.folder = photoDir.path();
    for (const QString& name : names) request.photos << PhotoLine{name, true};
    ToolRunner runner(testsupport::stageDir() + "/");
    UpdateRun update(runner, systemCommandLineLimit(), 1);
    const QString file = undoSnapshotPath(snapshotDir.path() + "/");
    update.setSnapshotFile(file);
    bool killed = false;
    QObject::connect(&update, &UpdateRun::progress, [&](int done, int) {
        if (done < 10 || killed) return;
        killed = true;
        QProcess::execute("pkill", {"-KILL", "-f", photoDir.path()});
    });
    const UpdateResult result = finishedrun::started(update, request);
    ASSERT_TRUE(killed);
    ASSERT_EQ(result.kind, UpdateResult::Kind::Finished) << result.message.toStdString();
    ASSERT_GE(result.written.size(), 9) << result.message.toStdString();
    ASSERT_LT(result.written.size(), names.size()) << result.message.toStdString();

    const std::optional<UndoSnapshot> snapshot = loadSnapshot(file);
    ASSERT_TRUE(snapshot);
    QStringList written, kept;
    for (const int line : result.written) written << photoDir.filePath(names[line]);
    for (const SnapshotPhoto& photo : snapshot->photos) {
        kept << photo.path;
        EXPECT_TRUE(photo.restorable())
            << photo.path.toStdString() << ": " << photo.problem.toStdString();
    }
    EXPECT_EQ(kept, written);

    UndoRun undo(runner, file, systemCommandLineLimit(), 1);
    bool finished = false;
    QObject::connect(&undo, &UndoRun::finished, [&finished] { finished = true; });
    undo.confirmAndStart([](const QString&, const QString&) { return true; });
    ASSERT_TRUE(testsupport::waitUntil([&finished] { return finished; }, 60000));
    EXPECT_EQ(undo.result().restored, written) << undo.result().message.toStdString();
    EXPECT_EQ(tagsOfAll(), before);
}

// The program dies in the middle of an update run: its exiftools' logs stay behind, and the next
// start keeps the run's snapshot from them, in place of the one before, so the photos it wrote
// can be undone. Logs of a program still running are left alone.
TEST(ExiftoolDeaths, AProgramThatDiedMidRunLeavesItsPhotosUndoable) {
    QTemporaryDir photoDir, toolDir, runDir;
    ASSERT_TRUE(photoDir.isValid() && toolDir.isValid() && runDir.isValid());
    const QString real = testsupport::stageDir() + "/exiftool";
    QStringList paths;
    for (int i = 0; i < 3; ++i) {
        QImage picture(48, 32, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv(i * 90, 200, 200));
        paths << photoDir.filePath(QString("p%1.jpg").arg(i));
        ASSERT_TRUE(picture.save(paths.back(), "JPEG"));
    }
    ASSERT_EQ(QProcess::execute(real, {"-q", "-overwrite_original", "-Artist=José", paths[0]}), 0);
    const auto tagsOf = [&](const QString& path) {
        QProcess read;
        read.start(real, {"-a", "-G1", "-s", "--System:all", "--File:all", path});
        read.waitForFinished(-1);
        return read.readAllStandardOutput();
    };
    QList<QByteArray> before;
    for (const QString& path : paths) before << tagsOf(path);
    const QString snapshotFile = undoSnapshotPath(toolDir.path() + "/");
    saveSnapshot(
        UndoSnapshot{{SnapshotPhoto{photoDir.filePath("earlier.jpg"), {true, 1, 1}, {}, {}, {}}}},
        snapshotFile);

    // What one exiftool of the dead program's run wrote before the program died: two photos.
    QProcess gone;
    gone.start("true", {});
    ASSERT_TRUE(gone.waitForStarted(-1));
    const qint64 goneId = gone.processId();
    ASSERT_TRUE(gone.waitForFinished(-1));
    const QString log = verboseLogPattern(runDir.path(), goneId).replace("XXXXXX", "a1");
    testsupport::writeFile(log, verboseLogHeader(snapshotFile));
    UpdateRequest request;
    request.lens = {"Jupiter-9", "2", "2", "85", "128"};
    request.author = true;
    request.authorName = "Mario Rossi";
    const ExactValuesConfig config(runDir.path());
    QProcess write;
    write.setStandardOutputFile(QProcess::nullDevice());
    write.start(real, config.options() + updateOptions(request) +
                          QStringList{snapshotVerboseOption()} + verboseLogOptions(log) +
                          paths.mid(0, 2));
    ASSERT_TRUE(write.waitForFinished(-1));
    ASSERT_EQ(write.exitCode(), 0);
    // A photo the log names with no change under it was not written: it is not kept.
    QFile logFile(log);
    ASSERT_TRUE(logFile.open(QIODevice::Append));
    logFile.write("======== \x01" + paths[2].toUtf8() + "\n#lentara-end\n");
    logFile.close();
    // A run still going on: its log is not touched.
    const QString living = verboseLogPattern(runDir.path(), QCoreApplication::applicationPid())
                               .replace("XXXXXX", "b2");
    testsupport::writeFile(living, verboseLogHeader(snapshotFile) + "======== \x01" +
                                       paths[2].toUtf8() +
                                       "\n    - IFD0:Artist = '\x01"
                                       "Altro'\n#lentara-end\n");

    const CrashedRunsOutcome outcome = keepSnapshotsOfCrashedRuns(runDir.path());
    EXPECT_EQ(outcome.failures, QStringList());
    EXPECT_FALSE(outcome.pending);
    EXPECT_FALSE(QFile::exists(log));
    EXPECT_TRUE(QFile::exists(living));
    const std::optional<UndoSnapshot> kept = loadSnapshot(snapshotFile);
    ASSERT_TRUE(kept);
    QStringList keptPaths;
    for (const SnapshotPhoto& photo : kept->photos) {
        keptPaths << photo.path;
        EXPECT_TRUE(photo.restorable()) << photo.problem.toStdString();
        EXPECT_TRUE(unchangedSinceRun(photo)) << photo.path.toStdString();
    }
    EXPECT_EQ(keptPaths, paths.mid(0, 2));

    ToolRunner runner(testsupport::stageDir() + "/");
    UndoRun undo(runner, snapshotFile, systemCommandLineLimit(), 1);
    bool finished = false;
    QObject::connect(&undo, &UndoRun::finished, [&finished] { finished = true; });
    undo.confirmAndStart([](const QString&, const QString&) { return true; });
    ASSERT_TRUE(testsupport::waitUntil([&finished] { return finished; }, 60000));
    EXPECT_EQ(undo.result().restored, paths.mid(0, 2)) << undo.result().message.toStdString();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tagsOf(paths[i]), before[i]) << i;
    EXPECT_FALSE(QFile::exists(snapshotFile));

    // A snapshot that cannot be kept is told, and the log goes all the same.
    testsupport::writeFile(log, verboseLogHeader(toolDir.filePath("missing/Lentara_undo.json")) +
                                    "======== \x01" + paths[0].toUtf8() +
                                    "\n    - IFD0:Artist = '\x01"
                                    "Altro'\n#lentara-end\n");
    const QStringList failures = keepSnapshotsOfCrashedRuns(runDir.path()).failures;
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(
        failures[0].startsWith("L'aggiornamento rimasto interrotto non potrà essere "
                               "annullato: "))
        << failures[0].toStdString();
    EXPECT_FALSE(QFile::exists(log));
}

// A log whose exiftool still runs (the program died, its exiftool did not yet) holds the lock
// exiftool took on it: the run is not kept until that exiftool has ended, then every photo it
// wrote is.
TEST(ExiftoolDeaths, ARunWhoseExiftoolStillWritesIsKeptOnceItEnds) {
    QTemporaryDir photoDir, toolDir, runDir;
    ASSERT_TRUE(photoDir.isValid() && toolDir.isValid() && runDir.isValid());
    QStringList paths;
    for (int i = 0; i < 40; ++i) {
        QImage picture(48, 32, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv(i * 9, 200, 200));
        paths << photoDir.filePath(QString("p%1.jpg").arg(i, 2, 10, QChar('0')));
        ASSERT_TRUE(picture.save(paths.back(), "JPEG"));
    }
    const QString snapshotFile = undoSnapshotPath(toolDir.path() + "/");
    QProcess gone;
    gone.start("true", {});
    ASSERT_TRUE(gone.waitForStarted(-1));
    const qint64 goneId = gone.processId();
    ASSERT_TRUE(gone.waitForFinished(-1));
    const QString log = verboseLogPattern(runDir.path(), goneId).replace("XXXXXX", "c3");
    testsupport::writeFile(log, verboseLogHeader(snapshotFile));
    UpdateRequest request;
    request.lens = {"Jupiter-9", "2", "2", "85", "128"};
    const ExactValuesConfig config(runDir.path());
    QProcess write;
    write.setStandardOutputFile(QProcess::nullDevice());
    write.start(testsupport::stageDir() + "/exiftool", config.options() + updateOptions(request) +
                                                           QStringList{snapshotVerboseOption()} +
                                                           verboseLogOptions(log) + paths);
    ASSERT_TRUE(write.waitForStarted());
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return testsupport::readFile(log).contains("#lentara-end"); }, 60000));
    ASSERT_EQ(::kill(pid_t(write.processId()), SIGSTOP), 0);

    const CrashedRunsOutcome waiting = keepSnapshotsOfCrashedRuns(runDir.path());
    EXPECT_TRUE(waiting.pending);
    EXPECT_TRUE(waiting.failures.isEmpty());
    EXPECT_TRUE(QFile::exists(log));
    EXPECT_FALSE(QFile::exists(snapshotFile));

    ASSERT_EQ(::kill(pid_t(write.processId()), SIGCONT), 0);
    ASSERT_TRUE(write.waitForFinished(-1));
    const CrashedRunsOutcome done = keepSnapshotsOfCrashedRuns(runDir.path());
    EXPECT_FALSE(done.pending);
    EXPECT_FALSE(QFile::exists(log));
    const std::optional<UndoSnapshot> kept = loadSnapshot(snapshotFile);
    ASSERT_TRUE(kept);
    QStringList keptPaths;
    for (const SnapshotPhoto& photo : kept->photos) keptPaths << photo.path;
    EXPECT_EQ(keptPaths, paths);
}

// Of two dead runs naming the same snapshot file, the one that wrote last is the one to undo,
// whatever order their logs are listed in; a photo a log tells of no change to is not kept.
TEST(ExiftoolDeaths, TheLastOfTwoDeadRunsIsTheOneKept) {
    QTemporaryDir toolDir, runDir;
    ASSERT_TRUE(toolDir.isValid() && runDir.isValid());
    const QString snapshotFile = undoSnapshotPath(toolDir.path() + "/");
    QList<qint64> dead;
    for (int i = 0; i < 2; ++i) {
        QProcess gone;
        gone.start("true", {});
        ASSERT_TRUE(gone.waitForStarted(-1));
        dead << gone.processId();
        ASSERT_TRUE(gone.waitForFinished(-1));
    }
    const auto account = [](const QByteArray& photo, bool changed) {
        return "======== \x01" + photo + "\n" +
               (changed ? QByteArray("    - IFD0:Artist = '\x01"
                                     "Prima'\n"
                                     "    + IFD0:Artist = '\x01"
                                     "Dopo'\n")
                        : QByteArray()) +
               "#lentara-end\n";
    };
    // Named so that the newer run's log is listed first.
    const QString older = verboseLogPattern(runDir.path(), dead[0]).replace("XXXXXX", "zz");
    const QString newer = verboseLogPattern(runDir.path(), dead[1]).replace("XXXXXX", "aa");
    testsupport::writeFile(older, verboseLogHeader(snapshotFile) + account("/f/older.jpg", true));
    testsupport::writeFile(newer, verboseLogHeader(snapshotFile) + account("/f/newer.jpg", true) +
                                      account("/f/unread.jpg", false));
    QFile file(older);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-60),
                                 QFileDevice::FileModificationTime));
    file.close();

    EXPECT_TRUE(keepSnapshotsOfCrashedRuns(runDir.path()).failures.isEmpty());
    const std::optional<UndoSnapshot> kept = loadSnapshot(snapshotFile);
    ASSERT_TRUE(kept);
    QStringList keptPaths;
    for (const SnapshotPhoto& photo : kept->photos) keptPaths << photo.path;
    EXPECT_EQ(keptPaths, QStringList{"/f/newer.jpg"});
    EXPECT_FALSE(QFile::exists(older));
    EXPECT_FALSE(QFile::exists(newer));
}

}  // namespace
