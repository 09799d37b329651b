// The undo of an update run against the real exiftool, on camera-like files made here: the
// update run's own options with the verbose snapshot, then the undo, then every tag compared.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "metadata/commandlinelimit.h"
#include "metadata/exactvalues.h"
#include "metadata/undorun.h"
#include "metadata/undosnapshot.h"
#include "metadata/updaterequest.h"
#include "photos/picturefixture.h"
#include "photos/tifffixture.h"
#include "support/exiftoollisting.h"
#include "support/testsupport.h"
#include "tools/toolrunner.h"

namespace {

QString exiftool() { return testsupport::stageDir() + "/exiftool"; }

using exiftoollisting::imageData;
using exiftoollisting::listing;
using exiftoollisting::run;

// Runs exiftool as the update run does, with the configuration and the verbose option of the
// snapshot, handing its output to the collector in small chunks; returns the written photos'
// snapshot.
QList<SnapshotPhoto> updateWithSnapshot(const UpdateRequest& request) {
    const QStringList options = updateOptions(request);
    const QStringList paths = tickedPhotoPaths(request);
    QTemporaryDir listDir;
    const QString list = listDir.filePath("efile");
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    const ExactValuesConfig config;
    process.start(exiftool(), config.options() + QStringList{snapshotVerboseOption()} + options +
                                  QStringList{"-efile3", list, "-progress"} + paths);
    EXPECT_TRUE(process.waitForFinished(-1));
    const QByteArray output = process.readAll();
    SnapshotCollector collector(paths, runValues(options));
    for (qsizetype at = 0; at < output.size(); at += 7) collector.take(output.mid(at, 7));
    const QByteArray failed = QFile::exists(list) ? testsupport::readFile(list) : QByteArray();
    QStringList written;
    for (const QString& path : paths)
        if (!failed.split('\n').contains(path.toUtf8())) written << path;
    QList<SnapshotPhoto> photos = collector.finish(written);
    stampPhotos(photos);
    return photos;
}

// Runs the undo's commands; the photos exiftool did not list as failed.
QStringList undo(const UndoPlan& plan) {
    QStringList restored;
    for (const UndoProcessRun& r :
         undoRuns(plan.photos, exiftool(), {}, systemCommandLineLimit(), 2)) {
        const QByteArray output = run(r.arguments);
        EXPECT_FALSE(output.contains("Error")) << output.toStdString();
        restored << r.paths;
    }
    return restored;
}

struct Photo {
    QString name;
    QByteArray bytes;
    QStringList setUp;  // tags it carries before the update ("-Tag=value")
};

TEST(UndoExiftool, EveryTagOfEveryPhotoComesBackAsBeforeTheUpdate) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray jpeg = picturefixture::jpegBytes(picturefixture::seededPicture(3));
    const QList<Photo> photos{
        // No metadata at all: the update creates EXIF and XMP, with their mandatory tags.
        {"nuda.jpg", jpeg, {}},
        // EXIF, IPTC and XMP already there, lists, a language alternative, values with dots and
        // a long text.
        {"piena.jpg",
         jpeg,
         {"-Keywords=uno", "-Keywords=due", "-Artist=Fotocamera", "-XMP-dc:Creator=Anna",
          "-XMP-dc:Creator=Luca", "-FNumber=4", "-LensModel=Vecchio 50mm", "-FocalLength=35",
          "-XMP-dc:Rights=Tutti i diritti"}},
        {"ripetuta.jpg",
         jpeg,
         {"-Artist=Mario Rossi", "-XMP-dc:Rights=All rights reserved.",
          "-XMP-xmpRights:UsageTerms=No reproduction rights are granted without the express "
          "written permission of Mario Rossi.",
          "-LensModel=Helios 44-2 58mm f/2"}},
        // Values beyond ASCII, as exiftool's own verbose form would print them with dots.
        {"accenti.jpg",
         jpeg,
         {"-Artist=José Müller", "-XMP-dc:Creator=Zoë", "-XMP-dc:Creator=Niccolò",
          "-LensModel=Гелиос-44 58mm", "-Copyright=© 2020 Ana \\ Bo", "-FocalLength=50",
          "-XMP-dc:Rights=Diritti riservati – città"}},
        {"raw.NEF",
         tifffixture::rawWithPreview(jpeg, QSize(64, 48), QSize(96, 64), "Marca", "Modello"),
         {}},
        {"piana.tif", tifffixture::plainTiff(QSize(32, 24), "Marca"), {"-Artist=Io"}},
    };
    UpdateRequest request;
    request.lens = {"Helios 44-2 58mm f/2", "2.8", "2", "58", "87"};
    request.author = request.rights = true;
    request.authorName = "Mario Rossi";
    request.folder = dir.path();
    QMap<QString, QByteArray> before, data;
    for (const Photo& photo : photos) {
        const QString path = dir.filePath(photo.name);
        testsupport::writeFile(path, photo.bytes);
        if (!photo.setUp.isEmpty())
            run(QStringList{"-overwrite_original"} + photo.setUp + QStringList{path});
        before[path] = listing(path);
        data[path] = imageData(path);
        request.photos << PhotoLine{photo.name, true};
    }
    request.photos << PhotoLine{"manca.jpg", true};

    const QList<SnapshotPhoto> taken = updateWithSnapshot(request);
    ASSERT_EQ(taken.size(), photos.size());  // the missing photo is not in the snapshot
    for (const SnapshotPhoto& photo : taken) {
        EXPECT_TRUE(photo.restorable()) << photo.path.toStdString() << photo.problem.toStdString();
        EXPECT_NE(listing(photo.path), before[photo.path]) << photo.path.toStdString();
    }
    const QString file = undoSnapshotPath(dir.path() + "/");
    saveSnapshot({taken}, file);
    const std::optional<UndoSnapshot> loaded = loadSnapshot(file);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->photos, taken);

    const UndoPlan plan = planUndo(*loaded);
    EXPECT_TRUE(plan.skipped.isEmpty());
    const QStringList restored = undo(plan);
    EXPECT_EQ(restored.size(), photos.size());
    for (const SnapshotPhoto& photo : taken) {
        SCOPED_TRACE(photo.path.toStdString());
        EXPECT_EQ(listing(photo.path).toStdString(), before[photo.path].toStdString());
        EXPECT_EQ(imageData(photo.path), data[photo.path]);
    }
    EXPECT_TRUE(remainingSnapshot(*loaded, restored).isEmpty());
}

// An old value that is no UTF-8 text (a Latin-1 "ü" written by some older program) cannot be
// handed back to exiftool as an argument: that photo is left alone, with the reason.
TEST(UndoExiftool, AnOldValueThatIsNoUtf8TextLeavesThePhotoAlone) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("latino.jpg");
    testsupport::writeFile(path, picturefixture::jpegBytes(picturefixture::seededPicture(2)));
    QByteArray artist = "-Artist=M";
    artist += char(0xfc);
    artist += "ller";
    // Arguments go out as UTF-8: the Latin-1 byte goes through an argument file.
    QTemporaryDir args;
    testsupport::writeFile(args.filePath("args"), "-overwrite_original\n" + artist + "\n" +
                                                      path.toUtf8() + "\n");
    run({"-@", args.filePath("args")});
    ASSERT_TRUE(run({"-b", "-Artist", path}).startsWith(artist.mid(8)));

    UpdateRequest request;
    request.lens = {"Jupiter-9", "2", "2", "85", "127"};
    request.author = true;
    request.authorName = "Mario Rossi";
    request.folder = dir.path();
    request.photos << PhotoLine{"latino.jpg", true};
    const QList<SnapshotPhoto> taken = updateWithSnapshot(request);
    ASSERT_EQ(taken.size(), 1);
    EXPECT_EQ(taken[0].problem, "il valore precedente di IFD0:Artist non è un testo UTF-8");
    const UndoPlan plan = planUndo({taken});
    EXPECT_TRUE(plan.photos.isEmpty());
    ASSERT_EQ(plan.skipped.size(), 1);
    EXPECT_EQ(plan.skipped[0].reason, taken[0].problem);
}

// Killed while copying a restored photo back over it: the photo, half restored and half not, is
// replaced whole by exiftool's complete temporary file, counts as restored, and the closing
// message says so.
TEST(UndoExiftool, ACutCopyBackIsRestoredFromTheTemporaryFile) {
    QTemporaryDir toolDir, dir;
    ASSERT_TRUE(toolDir.isValid() && dir.isValid());
    const QString photo = dir.filePath("a.jpg");
    testsupport::writeFile(photo, picturefixture::jpegBytes(picturefixture::seededPicture(4)));
    run({"-overwrite_original", "-Artist=Prima", "-XMP-dc:Creator=Anna", photo});
    const QByteArray before = listing(photo);
    const QByteArray data = imageData(photo);
    UpdateRequest request;
    request.lens = {"Jupiter-9", "2", "2", "85", "127"};
    request.author = true;
    request.authorName = "Mario Rossi";
    request.folder = dir.path();
    request.photos << PhotoLine{"a.jpg", true};
    const QString file = undoSnapshotPath(toolDir.path() + "/");
    saveSnapshot({updateWithSnapshot(request)}, file);

    // The undo's exiftool writes the restored photo to the temporary file, copies half of it back
    // over the photo and dies; the read-back of the temporary file goes to the real one.
    testsupport::writeFile(
        toolDir.filePath("exiftool"),
        "#!/usr/bin/env bash\nreal='" + QFile::encodeName(exiftool()) +
            "'\n"
            "case \" $* \" in *\" -validate \"*) exec \"$real\" \"$@\" ;; esac\n"
            "args=(\"$@\")\n"
            "for i in \"${!args[@]}\"; do [ \"${args[$i]}\" = -common_args ] && c=$i; done\n"
            "f=\"${args[$((c - 1))]}\"\n"
            "\"$real\" \"${args[@]:0:$((c - 1))}\" -m -P -o \"${f}_exiftool_tmp\" \"$f\" "
            ">/dev/null 2>&1\n"
            "size=$(stat -c %s \"${f}_exiftool_tmp\")\n"
            "head -c $((size / 2)) \"${f}_exiftool_tmp\" | dd of=\"$f\" conv=notrunc "
            "2>/dev/null\n"
            "kill -KILL $$\n");
    ASSERT_TRUE(QFile::setPermissions(toolDir.filePath("exiftool"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ToolRunner runner(toolDir.path() + "/");
    UndoRun undoRun(runner, file, systemCommandLineLimit(), 1);
    bool finished = false;
    QObject::connect(&undoRun, &UndoRun::finished, [&finished] { finished = true; });
    undoRun.confirmAndStart([](const QString&, const QString&) { return true; });
    ASSERT_TRUE(testsupport::waitUntil([&finished] { return finished; }, 60000));

    const UndoResult result = undoRun.result();
    EXPECT_EQ(result.restored, QStringList{photo}) << result.message.toStdString();
    EXPECT_TRUE(result.message.contains(photo + ": ripristinata dal file temporaneo di exiftool"))
        << result.message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(photo + "_exiftool_tmp"));
    EXPECT_EQ(listing(photo).toStdString(), before.toStdString());
    EXPECT_EQ(imageData(photo), data);
    EXPECT_FALSE(QFile::exists(file));
}

TEST(UndoExiftool, APhotoTouchedAfterTheRunIsLeftAloneAndNamed) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    UpdateRequest request;
    request.lens = {"Jupiter-9", "2", "2", "85", "127"};
    request.folder = dir.path();
    for (const QString name : {"a.jpg", "toccata.jpg"}) {
        testsupport::writeFile(dir.filePath(name),
                               picturefixture::jpegBytes(picturefixture::seededPicture(1)));
        request.photos << PhotoLine{name, true};
    }
    const QString touched = dir.filePath("toccata.jpg");
    const QByteArray original = listing(dir.filePath("a.jpg"));
    const UndoSnapshot snapshot{updateWithSnapshot(request)};
    run({"-overwrite_original", "-Artist=Dopo", touched});
    const QByteArray afterTouch = listing(touched);

    const UndoPlan plan = planUndo(snapshot);
    ASSERT_EQ(plan.skipped.size(), 1);
    EXPECT_EQ(plan.skipped[0].path, touched);
    EXPECT_EQ(plan.skipped[0].reason, "modificata dopo l'aggiornamento");
    undo(plan);
    EXPECT_EQ(listing(dir.filePath("a.jpg")), original);
    EXPECT_EQ(listing(touched), afterTouch);
    const QString message = undoClosingMessage({1, plan.skipped});
    EXPECT_TRUE(message.contains("1 foto è tornata")) << message.toStdString();
    EXPECT_TRUE(message.contains(touched + ": modificata dopo l'aggiornamento"))
        << message.toStdString();
}

}  // namespace
