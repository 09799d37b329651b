// The undo of an update run against the real exiftool, on real camera files and on files made
// here: the update run keeping its snapshot, then the undo, then every tag and the image data
// compared with how they were.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "finishedrun.h"
#include "metadata/undorun.h"
#include "metadata/updaterequest.h"
#include "photos/picturefixture.h"
#include "photos/tifffixture.h"
#include "snapshot/exactvalues.h"
#include "snapshot/undosnapshot.h"
#include "support/exiftoollisting.h"
#include "support/mount.h"
#include "support/qstringprint.h"
#include "support/testsupport.h"
#include "tools/toolrunner.h"
#include "writing/commandlinelimit.h"

namespace {

QString exiftool() { return testsupport::stageDir() + "/exiftool"; }

using exiftoollisting::imageData;
using exiftoollisting::listing;
using exiftoollisting::run;

// The update run as the window starts it, keeping its snapshot in file.
UpdateResult updated(const UpdateRequest& request, const QString& file, int processes = 2) {
    ToolRunner runner(testsupport::stageDir() + "/");
    UpdateRun update(runner, systemCommandLineLimit(), processes);
    update.setSnapshotFile(file);
    return finishedrun::started(update, request);
}

// The undo of the run whose snapshot is file, answered Yes.
UndoResult undone(const QString& file, int processes = 2) {
    ToolRunner runner(testsupport::stageDir() + "/");
    UndoRun undo(runner, file, systemCommandLineLimit(), processes);
    return finishedrun::undone(undo);
}

UpdateRequest lensAndAuthor(const QString& folder) {
    UpdateRequest request;
    request.lens = {"Helios 44-2 58mm f/2", "2.8", "2", "58", "87"};
    request.author = request.rights = true;
    request.authorName = "Mario Rossi";
    request.folder = folder;
    return request;
}

struct Photo {
    QString name;
    QByteArray bytes;
    QStringList setUp;  // tags it carries before the update ("-Tag=value")
};

// Writes the photos into dir, each with its tags, and ticks them in request; their listings and
// image data before the update.
void prepare(const QString& dir, const QList<Photo>& photos, UpdateRequest& request,
             QMap<QString, QByteArray>& before, QMap<QString, QByteArray>& data) {
    for (const Photo& photo : photos) {
        const QString path = dir + "/" + photo.name;
        testsupport::writeFile(path, photo.bytes);
        if (!photo.setUp.isEmpty())
            run(QStringList{"-overwrite_original"} + photo.setUp + QStringList{"--", path});
        before[path] = listing(path);
        data[path] = imageData(path);
        request.photos << PhotoLine{photo.name, true};
    }
}

// Updates the photos with a lens and an author, undoes the run, and expects every photo to read
// as before, its image data untouched.
void expectUpdateUndone(const QString& dir, const QList<Photo>& photos) {
    QTemporaryDir toolDir;
    ASSERT_TRUE(toolDir.isValid());
    UpdateRequest request = lensAndAuthor(dir);
    QMap<QString, QByteArray> before, data;
    prepare(dir, photos, request, before, data);
    const QString file = undoSnapshotPath(toolDir.path() + "/");

    const UpdateResult update = updated(request, file);
    ASSERT_EQ(update.kind, UpdateResult::Kind::Finished);
    EXPECT_TRUE(update.allWritten()) << update.message.toStdString();
    EXPECT_EQ(update.message, UpdateRun::doneMessage());
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_NE(listing(it.key()), *it) << it.key().toStdString();

    const UndoResult undo = undone(file);
    EXPECT_EQ(undo.kind, UndoResult::Kind::Finished);
    EXPECT_EQ(undo.restored.size(), photos.size()) << undo.message.toStdString();
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_EQ(listing(it.key()).toStdString(), it->toStdString());
        EXPECT_EQ(imageData(it.key()), data[it.key()]);
    }
    EXPECT_FALSE(QFile::exists(file));
}

// Real camera files: maker notes whose values exiftool stores converted (Canon, Nikon, Pentax,
// Minolta), APEX values, a DNG's XMP rationals, a Panasonic raw file's embedded JPEG with EXIF of
// its own, CRW and CR3 formats, an XMP packet's toolkit, a present empty Artist (CR3).
TEST(UndoExiftool, EveryCameraFileComesBackExactly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir samples(QStringLiteral(LENTARA_SOURCE_DIR "/tests/data/camera"));
    QList<Photo> photos;
    for (const QString& name : samples.entryList({"*.jpg", "*.cr2", "*.cr3", "*.crw", "*.dng",
                                                  "*.tif", "*.raf", "*.mrw", "*.nef", "*.rw2"},
                                                 QDir::Files))
        photos << Photo{name, testsupport::readFile(samples.filePath(name)), {}};
    ASSERT_EQ(photos.size(), 13);
    expectUpdateUndone(dir.path(), photos);
}

// Photos the tests make: no metadata at all (the update creates EXIF and XMP, with their
// mandatory tags); EXIF, IPTC and XMP already there, lists, a language alternative, an empty
// Artist; values beyond ASCII; a name with a newline; an extended XMP packet; a raw file and a
// plain TIFF.
TEST(UndoExiftool, EveryTagOfEveryPhotoComesBackAsBeforeTheUpdate) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray jpeg = picturefixture::jpegBytes(picturefixture::seededPicture(3));
    expectUpdateUndone(
        dir.path(),
        {{"nuda.jpg", jpeg, {}},
         {"piena.jpg",
          jpeg,
          {"-Keywords=uno", "-Keywords=due", "-IFD0:Artist^=", "-XMP-dc:Creator=Anna",
           "-XMP-dc:Creator=Luca", "-FNumber=4", "-LensModel=Vecchio 50mm", "-FocalLength=35",
           "-MaxApertureValue=4.5", "-XMP-dc:Rights=Tutti i diritti"}},
         {"ripetuta.jpg",
          jpeg,
          {"-Artist=Mario Rossi", "-XMP-dc:Rights=All rights reserved.",
           "-XMP-xmpRights:UsageTerms=No reproduction rights are granted without the express "
           "written permission of Mario Rossi.",
           "-LensModel=Helios 44-2 58mm f/2"}},
         {"accenti.jpg",
          jpeg,
          {"-Artist=José Müller", "-XMP-dc:Creator=Zoë", "-XMP-dc:Creator=Niccolò",
           "-LensModel=Гелиос-44 58mm", "-Copyright=© 2020 Ana \\ Bo", "-FocalLength=50",
           "-XMP-dc:Rights=Diritti riservati – città"}},
         {"due\nrighe.jpg", jpeg, {"-Artist=Io"}},
         // An XMP packet too large for one JPEG segment: its extended part and the marker.
         {"estesa.jpg", jpeg, {"-XMP-dc:Description=" + QString(70000, QLatin1Char('x'))}},
         {"raw.NEF",
          tifffixture::rawWithPreview(jpeg, QSize(64, 48), QSize(96, 64), "Marca", "Modello"),
          {}},
         {"piana.tif", tifffixture::plainTiff(QSize(32, 24), "Marca"), {"-Artist=Io"}}});
}

// The undo keeps the file dates, as the update does.
TEST(UndoExiftool, KeepsTheFileDates) {
    QTemporaryDir dir, toolDir;
    ASSERT_TRUE(dir.isValid() && toolDir.isValid());
    UpdateRequest request = lensAndAuthor(dir.path());
    QMap<QString, QByteArray> before, data;
    prepare(dir.path(),
            {{"a.jpg", picturefixture::jpegBytes(picturefixture::seededPicture(5)), {}}}, request,
            before, data);
    const QString photo = dir.filePath("a.jpg");
    const QDateTime past = QDateTime::fromSecsSinceEpoch(1'500'000'000);
    {
        QFile file(photo);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(past, QFileDevice::FileModificationTime));
    }
    const QString file = undoSnapshotPath(toolDir.path() + "/");
    ASSERT_TRUE(updated(request, file).allWritten());
    EXPECT_EQ(QFileInfo(photo).lastModified(), past);
    EXPECT_EQ(undone(file).restored, QStringList{photo});
    EXPECT_EQ(QFileInfo(photo).lastModified(), past);
}

// An old value that is no UTF-8 text (a Latin-1 "ü" written by some older program) cannot be
// handed back to exiftool as an argument: the update run says so at its end, and the undo leaves
// that photo alone, with the reason.
TEST(UndoExiftool, AnOldValueThatIsNoUtf8TextLeavesThePhotoAlone) {
    QTemporaryDir dir, toolDir;
    ASSERT_TRUE(dir.isValid() && toolDir.isValid());
    const QString path = dir.filePath("latino.jpg");
    testsupport::writeFile(path, picturefixture::jpegBytes(picturefixture::seededPicture(2)));
    QByteArray artist = "-Artist=M";
    artist += char(0xfc);
    artist += "ller";
    // Arguments go out as UTF-8: the Latin-1 byte goes through an argument file.
    QTemporaryDir args;
    testsupport::writeFile(args.filePath("args"),
                           "-overwrite_original\n" + artist + "\n" + path.toUtf8() + "\n");
    run({"-@", args.filePath("args")});
    ASSERT_TRUE(run({"-b", "-Artist", path}).startsWith(artist.mid(8)));
    const QByteArray before = listing(path);

    UpdateRequest request = lensAndAuthor(dir.path());
    request.photos << PhotoLine{"latino.jpg", true};
    const QString file = undoSnapshotPath(toolDir.path() + "/");
    const UpdateResult update = updated(request, file);
    EXPECT_TRUE(update.allWritten());
    const QString reason = "il valore precedente di IFD0:Artist non è un testo UTF-8";
    EXPECT_TRUE(update.message.contains("latino.jpg: non potrà essere annullata: " + reason))
        << update.message.toStdString();

    const UndoResult undo = undone(file);
    EXPECT_TRUE(undo.restored.isEmpty());
    EXPECT_TRUE(undo.message.contains(path + ": " + reason)) << undo.message.toStdString();
    EXPECT_NE(listing(path), before);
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
    ASSERT_TRUE(updated(request, file).allWritten());

    // The undo's exiftool writes the restored photo to the temporary file, copies half of it back
    // over the photo and dies; the read-back of the temporary file goes to the real one.
    testsupport::writeFile(
        toolDir.filePath("exiftool"),
        "#!/usr/bin/env bash\nreal='" + QFile::encodeName(exiftool()) +
            "'\n"
            "case \" $* \" in *\" -common_args \"*) ;; *) exec \"$real\" \"$@\" ;; esac\n"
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

// A photo changed since the run is left alone and named, one deleted is "non trovata", and one
// an undo cut short already put back counts as back.
TEST(UndoExiftool, APhotoTouchedAfterTheRunIsLeftAloneAndNamed) {
    QTemporaryDir dir, toolDir;
    ASSERT_TRUE(dir.isValid() && toolDir.isValid());
    UpdateRequest request = lensAndAuthor(dir.path());
    QMap<QString, QByteArray> before, data;
    const QByteArray jpeg = picturefixture::jpegBytes(picturefixture::seededPicture(1));
    prepare(dir.path(),
            {{"a.jpg", jpeg, {}},
             {"toccata.jpg", jpeg, {}},
             {"tolta.jpg", jpeg, {}},
             {"gia.jpg", jpeg, {"-Artist=Prima"}}},
            request, before, data);
    const QString file = undoSnapshotPath(toolDir.path() + "/");
    ASSERT_TRUE(updated(request, file).allWritten());
    const QString touched = dir.filePath("toccata.jpg"), gone = dir.filePath("tolta.jpg"),
                  back = dir.filePath("gia.jpg");
    run({"-overwrite_original", "-Artist=Dopo", touched});
    const QByteArray afterTouch = listing(touched);
    ASSERT_TRUE(QFile::remove(gone));
    // What an undo killed after this photo left: it holds its old values again.
    const std::optional<UndoSnapshot> snapshot = loadSnapshot(file);
    ASSERT_TRUE(snapshot);
    for (const SnapshotPhoto& photo : snapshot->photos) {
        if (photo.path != back) continue;
        for (const RestoreCommand& command : restoreCommands(photo))
            run(QStringList{"-m", "-overwrite_original_in_place", "-P"} + command.arguments +
                QStringList{back});
    }
    ASSERT_EQ(listing(back), before[back]);

    const UndoResult undo = undone(file);
    EXPECT_EQ(undo.restored, (QStringList{dir.filePath("a.jpg"), back}))
        << undo.message.toStdString();
    EXPECT_EQ(listing(dir.filePath("a.jpg")), before[dir.filePath("a.jpg")]);
    EXPECT_EQ(listing(touched), afterTouch);
    EXPECT_TRUE(undo.message.contains("2 foto sono tornate")) << undo.message.toStdString();
    EXPECT_TRUE(undo.message.contains(touched + ": modificata dopo l'aggiornamento"))
        << undo.message.toStdString();
    EXPECT_TRUE(undo.message.contains(gone + ": non trovata")) << undo.message.toStdString();
}

}  // namespace

// The undo with its temporary folder full, where exiftool's configuration cannot be written
// (without it a Panasonic raw file's embedded JPEG would get the file's own values): nothing is
// written, the reason is told, and the run stays the one to undo.
TEST(UndoExiftool, AFullTemporaryFolderWritesNothingAndSaysWhy) {
    QTemporaryDir dir, toolDir;
    ASSERT_TRUE(dir.isValid() && toolDir.isValid());
    const QDir samples(QStringLiteral(LENTARA_SOURCE_DIR "/tests/data/camera"));
    QList<Photo> photos;
    for (const char* name : {"Panasonic.rw2", "Canon.jpg"})
        photos << Photo{name, testsupport::readFile(samples.filePath(name)), {}};
    UpdateRequest request = lensAndAuthor(dir.path());
    QMap<QString, QByteArray> before, data;
    prepare(dir.path(), photos, request, before, data);
    const QString file = undoSnapshotPath(toolDir.path() + "/");
    ASSERT_TRUE(updated(request, file).allWritten());
    QMap<QString, QByteArray> updatedBytes;
    for (const QString& path : before.keys()) updatedBytes[path] = testsupport::readFile(path);
    const QByteArray snapshot = testsupport::readFile(file);

    const QString temporary = toolDir.path() + "/tmp";
    ASSERT_TRUE(QDir().mkpath(temporary));
    const testsupport::Mount disk("lentara-test", temporary, "tmpfs", 0, "size=64k");
    if (!disk.failure().empty())
        GTEST_SKIP() << "a full disk is a small tmpfs, which needs the superuser to mount: "
                     << disk.failure();
    testsupport::fillUp(temporary);
    ToolRunner runner(testsupport::stageDir() + "/", temporary + "/");
    UndoRun undo(runner, file, systemCommandLineLimit(), 2);
    const UndoResult result = finishedrun::undone(undo);

    EXPECT_EQ(result.kind, UndoResult::Kind::NotStarted);
    EXPECT_EQ(result.message,
              "Nessuna foto è stata ripristinata: la configurazione di exiftool non può essere "
              "scritta nella cartella temporanea " +
                  temporary + "/ (No space left on device).");
    for (const QString& path : before.keys())
        EXPECT_EQ(testsupport::readFile(path), updatedBytes[path]) << path.toStdString();
    EXPECT_EQ(testsupport::readFile(file), snapshot);
}
