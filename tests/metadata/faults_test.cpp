// The update run under faults and hostile photo names: a tool flooding its output, photos that
// change between the scan and the run, names that look like options or shell code.

#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "metadata/finishedrun.h"
#include "metadata/updaterun.h"
#include "photos/folderlister.h"
#include "snapshot/exactvalues.h"
#include "support/mount.h"
#include "support/testsupport.h"
#include "tools/toolrunner.h"
#include "writing/warmexiftools.h"

namespace {

QByteArray runExiftool(const QStringList& arguments) {
    QProcess process;
    process.start(testsupport::stageDir() + "/exiftool", arguments);
    EXPECT_TRUE(process.waitForFinished(-1)) << process.errorString().toStdString();
    return process.readAllStandardOutput();
}

// LensModel and Make of each file, read back by exiftool, keyed by path.
QJsonObject tagsOf(const QString& path) {
    const QJsonArray files =
        QJsonDocument::fromJson(runExiftool({"-j", "-LensModel", "-Make", "-Artist", path}))
            .array();
    return files.isEmpty() ? QJsonObject() : files[0].toObject();
}

// JPEGs made here, each given a Make and an Artist that the update must keep.
void makePhotos(const QString& folder, const QStringList& names) {
    QStringList paths;
    for (int i = 0; i < names.size(); ++i) {
        QImage image(32, 24, QImage::Format_RGB32);
        image.fill(qRgb(10 * i, 200 - 10 * i, 90));
        const QString path = folder + "/" + names[i];
        ASSERT_TRUE(image.save(path, "JPEG", 90)) << path.toStdString();
        paths << path;
    }
    runExiftool(QStringList{"-overwrite_original", "-Make=Marca", "-Artist=Prima"} + paths);
}

UpdateRequest requestFor(const QString& folder, const QStringList& names) {
    UpdateRequest request;
    request.lens = {"Jupiter-9 85mm", "2", "2", "85", "128"};
    request.folder = folder;
    for (const QString& name : names) request.photos.append(PhotoLine{name, true});
    return request;
}

QStringList failedNames(const UpdateResult& result) {
    QStringList names;
    for (const PhotoFailure& failure : result.failures) names << failure.name;
    return names;
}

const QString kLens = QStringLiteral("Jupiter-9 85mm");

// A tool that writes gigabytes (past what a 32-bit count holds): the run waits for its end,
// counts every byte and keeps only its bound in memory.
TEST(ToolFaults, ToolWritingGigabytesEndsWithItsOutputBounded) {
    QTemporaryDir tools;
    ASSERT_TRUE(tools.isValid());
    const qint64 size = 2200LL * 1000 * 1000;
    testsupport::writeFakeTool(tools.path(), "exiftool",
                               "head -c " + QByteArray::number(size) + " /dev/zero\n");
    ToolRunner runner(tools.path() + "/");
    ToolJob* job = runner.start("exiftool", {"-ver"});
    ToolOutcome outcome;
    bool ended = false;
    QObject::connect(job, &ToolJob::ended, [&] {
        outcome = job->outcome();
        ended = true;
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return ended; }, 300000))
        << "the tool writing gigabytes had not ended after 300 s";
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_FALSE(outcome.crashed);
    EXPECT_EQ(outcome.outputBytes, size);
    EXPECT_EQ(outcome.output.size(), ToolRunner::kOutputKept);
    EXPECT_EQ(outcome.output.count('\0'), ToolRunner::kOutputKept);
}

// Photo names that a shell or an option parser would take for something else reach exiftool as
// paths, one argument each, and nothing they spell is run.
TEST(HostileNames, ReachExiftoolAsAbsolutePathsAndAreNeverRun) {
    QTemporaryDir tools;
    QTemporaryDir photos;
    QTemporaryDir work;
    ASSERT_TRUE(tools.isValid() && photos.isValid() && work.isValid());
    const QString savedCurrent = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    testsupport::writeFakeTool(tools.path(), "exiftool");
    const QStringList names{"$(touch x).jpg",
                            "`touch x`.jpg",
                            "a;touch x.jpg",
                            "b|touch x.jpg",
                            "c && touch x.jpg",
                            "-delete_original",
                            "-all=",
                            "-@",
                            "--",
                            "-"};
    for (const QString& name : names) testsupport::writeFile(photos.path() + "/" + name, "p");
    ToolRunner runner(tools.path() + "/");
    // One process: one command line to check.
    UpdateRun run(runner, systemCommandLineLimit(), 1);
    const UpdateResult result = finishedrun::started(run, requestFor(photos.path(), names));
    QDir::setCurrent(savedCurrent);

    const QStringList arguments =
        testsupport::withoutErrorList(testsupport::recordedArguments(tools.path(), "exiftool"));
    QStringList expectedTail;
    for (const QString& name : names) expectedTail << photos.path() + "/" + name;
    ASSERT_GE(arguments.size(), names.size());
    EXPECT_EQ(arguments.mid(arguments.size() - names.size()), expectedTail);
    for (const QString& argument : arguments.mid(0, arguments.size() - names.size()))
        EXPECT_TRUE(argument.startsWith('-')) << argument.toStdString();
    for (const QString& folder : {work.path(), tools.path(), photos.path()})
        EXPECT_FALSE(QFile::exists(folder + "/x")) << folder.toStdString();
    EXPECT_EQ(result.runs, 1);
}

// Photos named like exiftool options are written by the real exiftool as photos: the tags they
// already carried survive and no option takes effect.
TEST(HostileNames, RealExiftoolWritesPhotosNamedLikeOptions) {
    QTemporaryDir photos;
    ASSERT_TRUE(photos.isValid());
    const QStringList names{"-delete_original", "-all=", "-overwrite_original", "-a.jpg"};
    makePhotos(photos.path(), names);
    ToolRunner runner(testsupport::stageDir() + "/");
    UpdateRun run(runner);
    const UpdateResult result = finishedrun::started(run, requestFor(photos.path(), names));
    EXPECT_TRUE(result.failures.isEmpty()) << failedNames(result).join('|').toStdString();
    EXPECT_EQ(result.written.size(), names.size());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QJsonObject tags = tagsOf(photos.path() + "/" + name);
        EXPECT_EQ(tags["LensModel"].toString(), kLens);
        EXPECT_EQ(tags["Make"].toString(), "Marca");
        EXPECT_EQ(tags["Artist"].toString(), "Prima");
    }
    EXPECT_EQ(QDir(photos.path()).entryList(QDir::Files | QDir::Hidden).size(), names.size());
}

// Photos that change between the scan and the run: each one that cannot be written is reported
// by name and stays ticked, and every other photo is written.
TEST(ChangedBetweenScanAndRun, EachLostPhotoIsReportedAndTheOthersWritten) {
    struct Row {
        const char* what;
        void (*change)(const QString& folder);
        QStringList failed;
    };
    const Row rows[] = {
        {"photo replaced by a folder",
         [](const QString& folder) {
             QFile::remove(folder + "/b.jpg");
             QDir().mkdir(folder + "/b.jpg");
         },
         {"b.jpg"}},
        {"photo replaced by a folder holding a photo",
         [](const QString& folder) {
             QFile::remove(folder + "/b.jpg");
             QDir().mkdir(folder + "/b.jpg");
             makePhotos(folder + "/b.jpg", {"dentro.jpg"});
             if (!tagsOf(folder + "/b.jpg/dentro.jpg").contains("Make")) ADD_FAILURE();
         },
         {"b.jpg"}},
        {"photo removed",
         [](const QString& folder) { QFile::remove(folder + "/c.jpg"); },
         {"c.jpg"}},
        {"photo replaced by a dangling link",
         [](const QString& folder) {
             QFile::remove(folder + "/a.jpg");
             QFile::link(folder + "/nowhere.jpg", folder + "/a.jpg");
         },
         {"a.jpg"}},
        {"folder gone",
         [](const QString& folder) { QDir(folder).removeRecursively(); },
         {"a.jpg", "b.jpg", "c.jpg"}},
    };
    ToolRunner runner(testsupport::stageDir() + "/");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QTemporaryDir sandbox;
        ASSERT_TRUE(sandbox.isValid());
        const QString folder = sandbox.path() + "/foto";
        ASSERT_TRUE(QDir().mkdir(folder));
        makePhotos(folder, {"a.jpg", "b.jpg", "c.jpg"});
        const QStringList listed = FolderLister::read(folder);
        ASSERT_EQ(listed, (QStringList{"a.jpg", "b.jpg", "c.jpg"}));
        row.change(folder);

        UpdateRun run(runner);
        const UpdateResult result = finishedrun::started(run, requestFor(folder, listed));
        EXPECT_EQ(result.kind, UpdateResult::Kind::Finished);
        EXPECT_EQ(failedNames(result), row.failed);
        for (const PhotoFailure& failure : result.failures) {
            EXPECT_EQ(listed.at(failure.line), failure.name);
            EXPECT_FALSE(failure.reason.isEmpty());
            EXPECT_TRUE(result.message.contains(failure.name)) << result.message.toStdString();
        }
        for (const int line : result.written) {
            EXPECT_FALSE(row.failed.contains(listed[line]));
            EXPECT_EQ(tagsOf(folder + "/" + listed[line])["LensModel"].toString(), kLens);
        }
        EXPECT_EQ(result.written.size() + result.failures.size(), listed.size());
        // Nothing inside a folder found at a photo's name is written.
        if (QFileInfo::exists(folder + "/b.jpg/dentro.jpg")) {
            EXPECT_FALSE(tagsOf(folder + "/b.jpg/dentro.jpg").contains("LensModel"));
        }
    }
}

// Awkward names found by the scan and written by the real exiftool. A name whose bytes are not
// UTF-8, or too long for exiftool's temporary file, may fail: it is then reported by name.
TEST(AwkwardNames, ScannedAndWrittenOrReportedNeverAnotherPhoto) {
    struct Row {
        const char* what;
        std::string name;  // the bytes on disk
        bool mustBeWritten;
    };
    const std::vector<Row> rows = {
        {"blanks", " con  spazi .jpg", true},
        {"quotes", "virgolette \"d\" 'e'.jpg", true},
        {"line end", "riga\nnuova.jpg", true},
        {"leading dash", "-leading.jpg", true},
        {"shell code", "$(touch x);`id`|y.jpg", true},
        {"255 bytes", std::string(251, 'n') + ".jpg", false},
        {"not UTF-8", "foto\xE8.jpg", false},
    };
    // One more photo, left unticked, must stay untouched.
    const std::string unticked = "non spuntata.jpg";

    QTemporaryDir photos;
    ASSERT_TRUE(photos.isValid());
    const std::string folder = photos.path().toStdString();
    QStringList plain;
    for (size_t i = 0; i <= rows.size(); ++i) plain << QStringLiteral("p%1.jpg").arg(i);
    makePhotos(photos.path(), plain);
    for (size_t i = 0; i <= rows.size(); ++i) {
        const std::string to = i < rows.size() ? rows[i].name : unticked;
        ASSERT_EQ(std::rename((folder + "/" + plain[int(i)].toStdString()).c_str(),
                              (folder + "/" + to).c_str()),
                  0)
            << to;
    }

    const QStringList listed = FolderLister::read(photos.path());
    ASSERT_EQ(listed.size(), qsizetype(rows.size() + 1));
    const QString untickedName = QString::fromStdString(unticked);
    UpdateRequest request = requestFor(photos.path(), listed);
    for (PhotoLine& line : request.photos) line.ticked = line.name != untickedName;
    ToolRunner runner(testsupport::stageDir() + "/");
    UpdateRun run(runner);
    const UpdateResult result = finishedrun::started(run, request);
    EXPECT_EQ(result.kind, UpdateResult::Kind::Finished);

    std::set<QString> writtenNames;
    for (const int line : result.written) writtenNames.insert(listed[line]);
    // Back to plain names to read the tags of each photo.
    for (size_t i = 0; i <= rows.size(); ++i) {
        const std::string from = i < rows.size() ? rows[i].name : unticked;
        ASSERT_EQ(std::rename((folder + "/" + from).c_str(),
                              (folder + "/" + plain[int(i)].toStdString()).c_str()),
                  0);
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.what);
        const QJsonObject tags = tagsOf(photos.path() + "/" + plain[int(i)]);
        const bool written = tags["LensModel"].toString() == kLens;
        EXPECT_EQ(tags["Make"].toString(), "Marca");
        const QString name = QString::fromUtf8(row.name.data(), qsizetype(row.name.size()));
        if (row.mustBeWritten) {
            EXPECT_TRUE(listed.contains(name));
            EXPECT_TRUE(written);
            EXPECT_TRUE(writtenNames.count(name));
        } else if (written) {
            EXPECT_TRUE(writtenNames.count(name));  // written only when reported so
        } else {
            EXPECT_TRUE(listed.contains(name));
            EXPECT_TRUE(failedNames(result).contains(name)) << "neither written nor reported";
        }
    }
    EXPECT_FALSE(tagsOf(photos.path() + "/" + plain.last()).contains("LensModel"))
        << "a photo that was not ticked was written";
    EXPECT_FALSE(QFile::exists(photos.path() + "/x"));
}

}  // namespace

namespace {

QMap<QString, QByteArray> contentsOf(const QString& folder) {
    QMap<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        files[name] = testsupport::readFile(folder + "/" + name);
    return files;
}

}  // namespace

// A disk that fills up, under the photos or under the temporary folder. Each case runs with an
// exiftool started for the run and with writers kept running as the window keeps them.
class FullDisk : public testing::TestWithParam<bool> {
  protected:
    QTemporaryDir sandbox;
    std::unique_ptr<testsupport::Mount> disk;

    // Mounts a small tmpfs at folder, made first; why it could not be, empty when it was.
    std::string mountSmallDisk(const QString& folder) {
        if (!QDir().mkpath(folder)) return "cannot make " + folder.toStdString();
        disk =
            std::make_unique<testsupport::Mount>("lentara-test", folder, "tmpfs", 0, "size=512k");
        return disk->failure();
    }
    UpdateResult update(ToolRunner& runner, const QString& folder, const QStringList& names,
                        const QString& snapshot) {
        std::optional<WarmExiftools> writers;
        UpdateRun run(runner);
        if (GetParam()) {
            writers.emplace(runner, exactValuesConfigText(), 1);
            writers->warmUp();
            run.setWriters(&*writers);
        }
        run.setSnapshotFile(snapshot);
        UpdateResult result = finishedrun::started(run, requestFor(folder, names));
        if (writers) writers->stop();
        return result;
    }
};

INSTANTIATE_TEST_SUITE_P(Writers, FullDisk, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Warm" : "StartedForTheRun");
                         });

// The disk holding the photos is full: exiftool cannot write a single new file. Each photo is
// reported by name with exiftool's words, every file stays byte for byte, nothing is left beside
// them, and no snapshot claims a change.
TEST_P(FullDisk, PhotosOnAFullDiskAreReportedAndKeptByteForByte) {
    const QString photos = sandbox.path() + "/disco";
    if (const std::string failure = mountSmallDisk(photos); !failure.empty())
        GTEST_SKIP() << "a full disk is a small tmpfs, which needs the superuser to mount: "
                     << failure;
    const QStringList names{"a.jpg", "b.jpg", "c.jpg"};
    makePhotos(photos, names);
    testsupport::fillUp(photos);
    const QMap<QString, QByteArray> before = contentsOf(photos);
    const QString tools = sandbox.path() + "/strumenti";
    ASSERT_TRUE(QDir().mkpath(tools + "/tmp"));

    ToolRunner runner(testsupport::stageDir() + "/", tools + "/tmp");
    const UpdateResult result = update(runner, photos, names, tools + "/Lentara_undo.json");

    EXPECT_EQ(result.kind, UpdateResult::Kind::Finished);
    EXPECT_TRUE(result.written.isEmpty());
    EXPECT_EQ(failedNames(result), names);
    for (const PhotoFailure& failure : result.failures) {
        EXPECT_TRUE(failure.reason.contains("Error writing")) << failure.reason.toStdString();
        EXPECT_TRUE(result.message.contains(failure.name)) << result.message.toStdString();
    }
    EXPECT_TRUE(contentsOf(photos) == before);
    EXPECT_FALSE(QFileInfo::exists(tools + "/Lentara_undo.json"));
}

// The temporary folder is full, so the account of the changes cannot be kept there: nothing is
// written (the changes could not be undone), the reason is told, and the last run's snapshot stays.
TEST_P(FullDisk, AFullTemporaryFolderWritesNothingAndSaysWhy) {
    const QString temporary = sandbox.path() + "/tmp";
    if (const std::string failure = mountSmallDisk(temporary); !failure.empty())
        GTEST_SKIP() << "a full disk is a small tmpfs, which needs the superuser to mount: "
                     << failure;
    testsupport::fillUp(temporary);
    const QString folder = sandbox.path() + "/foto";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QStringList names{"a.jpg", "b.jpg", "c.jpg"};
    makePhotos(folder, names);
    const QMap<QString, QByteArray> before = contentsOf(folder);
    const QString snapshot = sandbox.path() + "/Lentara_undo.json";
    testsupport::writeFile(snapshot, "the last run's snapshot");

    ToolRunner runner(testsupport::stageDir() + "/", temporary);
    const UpdateResult result = update(runner, folder, names, snapshot);

    EXPECT_EQ(result.kind, UpdateResult::Kind::NotStarted);
    EXPECT_EQ(result.message,
              "Nessuna foto è stata aggiornata: la cartella temporanea " + temporary +
                  " non può accogliere il resoconto delle modifiche, senza il quale "
                  "l'aggiornamento non potrebbe essere annullato (No space left on device).");
    EXPECT_TRUE(contentsOf(folder) == before);
    EXPECT_EQ(testsupport::readFile(snapshot), "the last run's snapshot");
}
