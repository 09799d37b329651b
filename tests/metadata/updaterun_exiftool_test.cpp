// The update run against the real exiftool of the staged tool directory, on JPEG files made here.

#include <ostream>

#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "metadata/finishedrun.h"
#include "metadata/updaterun.h"
#include "photos/picturefixture.h"
#include "photos/tifffixture.h"
#include "snapshot/undosnapshot.h"
#include "support/testsupport.h"
#include "tools/toolrunner.h"

namespace {

// Compared with the name and a full stop added, so the blank at the end is part of the expected
// text.
const QString kUsageStart =
    "No reproduction rights are granted without the express written permission of ";

// Runs exiftool directly, apart from the update code under test, to prepare photos and read them
// back. The wait has no time limit (-1), and only standard output is returned, so callers judge
// success by what they read.
QByteArray runExiftool(const QStringList& arguments) {
    QProcess process;
    process.start(testsupport::stageDir() + "/exiftool", arguments);
    EXPECT_TRUE(process.waitForFinished(-1)) << process.errorString().toStdString();
    return process.readAllStandardOutput();
}

// A picture with detail in every pixel, so a changed byte of image data would show.
QImage makePicture(int seed) {
    QImage image(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        // The modulo keeps each channel within 0 to 255, and the seed shifts red and green so that
        // pictures differ. For example x = 63 with seed 111 gives red 252 + 111 = 363, which wraps
        // to 107.
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y,
                           qRgb((x * 4 + seed) % 256, (y * 5 + seed * 3) % 256, (x * y) % 256));
    }
    return image;
}

// QImage counts images of different formats as unequal, so both sides of a comparison are brought
// to one format first.
QImage decoded(const QString& path) { return QImage(path).convertToFormat(QImage::Format_RGB32); }

// In exiftool's JSON a tag with several values is an array and one with a single value is not.
// Arrays are joined, so the keywords uno and due become "uno|due". A tag that is absent gives an
// empty string, which is how an expected empty creator means none was written.
QString text(const QJsonValue& value) {
    if (value.isArray()) {
        QStringList items;
        for (const QJsonValue& item : value.toArray()) items << item.toVariant().toString();
        return items.join("|");
    }
    return value.toVariant().toString();
}

struct EndToEndCase {
    const char* label;
    bool author;
    bool rights;
    QString name;
    QString creator;  // expected; empty: none written
    QString artist;   // expected
};

void PrintTo(const EndToEndCase& c, std::ostream* os) { *os << c.label; }

class UpdateRunExiftoolTest : public testing::TestWithParam<EndToEndCase> {};

// Prepares tagged photos, runs one update over good, missing, broken and unticked lines, then
// checks three things in turn: the reported result, the tags read back with a separate exiftool
// call, and the decoded pixels.
TEST_P(UpdateRunExiftoolTest, WritesTheAskedTagsAndKeepsEverythingElse) {
    const EndToEndCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();

    const QStringList pictures{"a.jpg", "b c.jpg", "d.jpg", "e.jpg"};
    for (int i = 0; i < pictures.size(); ++i)
        ASSERT_TRUE(makePicture(i * 37).save(folder + "/" + pictures[i], "JPEG", 90));
    // Has the extension of a photo but holds plain text, so the file exists and exiftool still
    // cannot write it.
    testsupport::writeFile(folder + "/testo.jpg", "questo non è un JPEG\n");
    QStringList picturePaths;
    for (const QString& name : pictures) picturePaths << folder + "/" + name;
    // Gives the photos keywords and an artist beforehand; otherwise there would be nothing to show
    // that the update keeps what it was not asked to change.
    runExiftool(
        QStringList{"-overwrite_original", "-Keywords=uno", "-Keywords=due", "-Artist=Fotocamera"} +
        picturePaths);
    // Taken after the tags above are written and before the update, so a later difference can only
    // come from the run under test.
    QList<QImage> before;
    for (const QString& path : picturePaths) before << decoded(path);

    UpdateRequest request;
    request.lens = {"Helios 44-2 \"58\" mm", "2.8", "2", "58", "87"};
    request.author = c.author;
    request.rights = c.rights;
    request.authorName = c.name;
    request.folder = folder;
    request.photos = {{"a.jpg", true},     {"manca.jpg", true}, {"b c.jpg", true},
                      {"testo.jpg", true}, {"d.jpg", true},     {"e.jpg", false}};

    ToolRunner runner(testsupport::stageDir() + "/");
    UpdateRun run(runner);
    const UpdateResult result = finishedrun::started(run, request);

    // Written photos get unticked; the missing and the non-image file stay ticked, by name.
    EXPECT_EQ(result.written, (QList<int>{0, 2, 4}));
    ASSERT_EQ(result.failures.size(), 2);
    EXPECT_EQ(result.failures[0].name, "manca.jpg");
    EXPECT_EQ(result.failures[0].reason, "File not found");
    EXPECT_EQ(result.failures[1].name, "testo.jpg");
    EXPECT_FALSE(result.failures[1].reason.isEmpty());
    EXPECT_TRUE(result.message.contains("2 foto su 5")) << result.message.toStdString();
    EXPECT_TRUE(result.message.contains("manca.jpg: File not found"))
        << result.message.toStdString();
    EXPECT_TRUE(result.message.contains("testo.jpg: ")) << result.message.toStdString();

    const QJsonArray files =
        QJsonDocument::fromJson(runExiftool(QStringList{"-j", "-n"} + picturePaths)).array();
    ASSERT_EQ(files.size(), picturePaths.size());
    // Covers the first three pictures, which are the ticked ones; files follows the order of
    // picturePaths, so index 3 is the unticked "e.jpg".
    for (int i = 0; i < 3; ++i) {
        const QJsonObject tags = files[i].toObject();
        SCOPED_TRACE(pictures[i].toStdString());
        EXPECT_EQ(text(tags["LensModel"]), request.lens.lens);
        EXPECT_EQ(text(tags["Lens"]), request.lens.lens);
        EXPECT_NEAR(tags["FNumber"].toDouble(), 2.8, 1e-6);
        // EXIF stores this value on a logarithmic scale, so it comes back through a conversion and
        // is compared with a tolerance.
        EXPECT_NEAR(tags["MaxApertureValue"].toDouble(), 2.0, 1e-6);
        EXPECT_NEAR(tags["FocalLength"].toDouble(), 58.0, 1e-6);
        EXPECT_NEAR(tags["FocalLengthIn35mmFormat"].toDouble(), 87.0, 1e-6);
        EXPECT_EQ(text(tags["Creator"]), c.creator);
        EXPECT_EQ(text(tags["Artist"]), c.artist);
        EXPECT_EQ(text(tags["Keywords"]), "uno|due");
        if (c.rights) {
            EXPECT_EQ(text(tags["Rights"]), "All rights reserved.");
            EXPECT_EQ(text(tags["UsageTerms"]), kUsageStart + c.name + ".");
            EXPECT_EQ(text(tags["Marked"]).toLower(), "true");
        } else {
            // Asks for the key itself because text() would return the same empty string for a
            // missing tag and for one written empty.
            EXPECT_FALSE(tags.contains("Rights"));
            EXPECT_FALSE(tags.contains("UsageTerms"));
            EXPECT_FALSE(tags.contains("Marked"));
        }
    }
    // The unticked photo is left alone.
    const QJsonObject untouched = files[3].toObject();
    EXPECT_FALSE(untouched.contains("LensModel"));
    EXPECT_EQ(text(untouched["Artist"]), "Fotocamera");

    // Goes over all four pictures, the unticked one included: an update may change metadata but
    // not a single decoded pixel.
    for (int i = 0; i < picturePaths.size(); ++i)
        EXPECT_TRUE(decoded(picturePaths[i]) == before[i]) << pictures[i].toStdString();
}

// exiftool reads the X3F file but leaves it unchanged with a warning and exit status 0: only that
// photo is reported, with exiftool's own reason, and the JPEGs beside it count as written.
TEST(UpdateRunExiftool, APhotoExiftoolLeavesUnchangedIsNamedWithItsWarning) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Both this first name and the X3F name contain " - ", and "a - b.jpg" also occurs inside "x -
    // a - b.jpg.X3F". Matching exiftool's messages to photos by a loose search would blame the
    // wrong file.
    const QStringList jpegs{"a - b.jpg", "c.jpg"};
    for (int i = 0; i < jpegs.size(); ++i)
        ASSERT_TRUE(makePicture(i).save(dir.filePath(jpegs[i]), "JPEG", 90));
    testsupport::writeFile(dir.filePath("x - a - b.jpg.X3F"), testsupport::unwritableX3f());
    UpdateRequest request;
    request.lens = {"Jupiter-9", "2", "2", "85", "127"};
    request.folder = dir.path();
    request.photos = {{"a - b.jpg", true}, {"x - a - b.jpg.X3F", true}, {"c.jpg", true}};

    ToolRunner runner(testsupport::stageDir() + "/");
    UpdateRun run(runner);
    const UpdateResult result = finishedrun::started(run, request);

    EXPECT_EQ(result.written, (QList<int>{0, 2}));
    ASSERT_EQ(result.failures.size(), 1);
    // The failure carries the position in request.photos, the same numbering as written, so 0, 1
    // and 2 are each accounted for once.
    EXPECT_EQ(result.failures[0].line, 1);
    EXPECT_EQ(result.failures[0].reason, "Can't yet write SD9 or SD10 X3F images");
    EXPECT_TRUE(result.message.startsWith("1 foto su 3 non è stata aggiornata"))
        << result.message.toStdString();
    EXPECT_EQ(result.details, "x - a - b.jpg.X3F: Can't yet write SD9 or SD10 X3F images");
    for (const QString& name : jpegs) {
        // With -s3 exiftool prints the bare value without a tag name; trimmed() removes the line
        // end.
        EXPECT_EQ(runExiftool({"-s3", "-LensModel", dir.filePath(name)}).trimmed(), "Jupiter-9")
            << name.toStdString();
    }
}

// Two exiftool processes sharing the photos write the same bytes as one process over them all:
// JPEG, DNG-structured raw and plain TIFF files, in two folders made alike.
TEST(UpdateRunExiftool, TwoProcessesWriteTheSameBytesAsOne) {
    QTemporaryDir one, two;
    ASSERT_TRUE(one.isValid() && two.isValid());
    QList<PhotoLine> lines;
    // The remainder picks the format, so six rounds give two files of each: 0 and 3 are JPEG, 1
    // and 4 raw, 2 and 5 TIFF.
    for (int i = 0; i < 6; ++i) {
        QByteArray bytes;
        QString name;
        if (i % 3 == 0) {
            name = QStringLiteral("foto %1.jpg").arg(i);
            bytes = picturefixture::jpegBytes(makePicture(i));
        } else if (i % 3 == 1) {
            name = QStringLiteral("raw%1.NEF").arg(i);
            bytes = tifffixture::rawWithPreview(picturefixture::jpegBytes(makePicture(i)),
                                                QSize(64, 48), QSize(96, 64), "Marca", "Modello");
        } else {
            name = QStringLiteral("piana%1.tif").arg(i);
            bytes = tifffixture::plainTiff(QSize(32, 24), "Marca");
        }
        // Both folders get identical bytes under identical names, so any difference found later
        // was made by the runs.
        for (const QTemporaryDir* dir : {&one, &two})
            testsupport::writeFile(dir->filePath(name), bytes);
        lines << PhotoLine{name, true};
    }
    ToolRunner runner(testsupport::stageDir() + "/");
    // The two calls differ only in the folder and in the number of processes; lens, author, rights
    // and photo lines are the same.
    const auto update = [&](const QTemporaryDir& dir, int processes) {
        UpdateRequest request;
        request.lens = {"Jupiter-9", "2", "2", "85", "127"};
        request.author = request.rights = true;
        request.authorName = "Mario Rossi";
        request.folder = dir.path();
        request.photos = lines;
        UpdateRun run(runner, systemCommandLineLimit(), processes);
        return finishedrun::started(run, request);
    };
    const UpdateResult single = update(one, 1);
    const UpdateResult shared = update(two, 2);

    // Here runs equals the number of processes asked for, which confirms that the second update
    // really was split and the byte comparison means something.
    EXPECT_EQ(single.runs, 1);
    EXPECT_EQ(shared.runs, 2);
    // The positions are expected in ascending order even though two processes shared the photos.
    EXPECT_EQ(shared.written, (QList<int>{0, 1, 2, 3, 4, 5})) << shared.message.toStdString();
    EXPECT_EQ(shared.written, single.written);
    for (const PhotoLine& line : lines) {
        SCOPED_TRACE(line.name.toStdString());
        const QByteArray written = testsupport::readFile(two.filePath(line.name));
        EXPECT_EQ(written, testsupport::readFile(one.filePath(line.name)));
        EXPECT_EQ(runExiftool({"-s3", "-LensModel", two.filePath(line.name)}).trimmed(),
                  "Jupiter-9");
    }
}

// Stopped under way, exiftool ends on the interrupt with a status of its own: the photos it was
// done with count as written and carry the lens, every other one stays ticked as interrupted.
TEST(UpdateRunExiftool, StoppedRunCountsThePhotosDoneWithAsWritten) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray jpeg = picturefixture::jpegBytes(makePicture(5));
    UpdateRequest request;
    request.lens = {"Jupiter-9", "2", "2", "85", "127"};
    request.folder = dir.path();
    // Two hundred photos give the stop time to land in the middle of the work. Names are padded to
    // three digits, so 7 becomes "foto007.jpg".
    for (int i = 0; i < 200; ++i) {
        const QString name = QStringLiteral("foto%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
        testsupport::writeFile(dir.filePath(name), jpeg);
        request.photos << PhotoLine{name, true};
    }
    ToolRunner runner(testsupport::stageDir() + "/");
    // A single process works through one list of photos, which is why the first written position
    // can be expected to be 0 below.
    UpdateRun run(runner, systemCommandLineLimit(), 1);
    bool stopped = false;
    // "Interrompi" once exiftool has gone past its first photo.
    QObject::connect(&run, &UpdateRun::progress, [&](int done, int) {
        // Progress can be signalled again after the stop, so the flag limits cancel() to one call.
        // It is set first, so that a signal raised from within cancel() would not enter this
        // branch again.
        if (done >= 1 && !stopped) {
            stopped = true;
            run.cancel();
        }
    });
    const UpdateResult result = finishedrun::started(run, request);

    // Without a stop the checks below would describe an ordinary complete run, so the test ends
    // here.
    ASSERT_TRUE(stopped);
    EXPECT_EQ(result.kind, UpdateResult::Kind::Finished);
    // How many photos get done depends on timing, so only the sum is fixed: each of the 200 is
    // either written or reported as a failure. A stopped run still has the kind Finished.
    EXPECT_EQ(result.written.size() + result.failures.size(), request.photos.size());
    ASSERT_FALSE(result.written.isEmpty()) << result.message.toStdString();
    EXPECT_EQ(result.written.first(), 0);
    for (const PhotoFailure& failure : result.failures)
        EXPECT_EQ(failure.reason, "aggiornamento interrotto") << failure.name.toStdString();
    QStringList written;
    for (const int line : result.written) written << dir.filePath(request.photos[line].name);
    // Reads the lens back from the photos reported as written, so the claim is checked against the
    // files and not just against the result.
    const QJsonArray files =
        QJsonDocument::fromJson(runExiftool(QStringList{"-j", "-LensModel"} + written)).array();
    ASSERT_EQ(files.size(), written.size());
    for (const QJsonValue& file : files)
        EXPECT_EQ(file.toObject()["LensModel"].toString(), "Jupiter-9")
            << file.toObject()["SourceFile"].toString().toStdString();
}

// Keeping the undo snapshot, the progress still comes photo by photo, as without it: exiftool's
// account goes to its log, and its output is not held back in a buffer meanwhile.
TEST(UpdateRunExiftool, WithTheSnapshotTheProgressComesPhotoByPhoto) {
    // The snapshot gets a folder of its own, apart from the photos being updated.
    QTemporaryDir dir, snapshotDir;
    ASSERT_TRUE(dir.isValid() && snapshotDir.isValid());
    const QByteArray jpeg = picturefixture::jpegBytes(makePicture(6));
    UpdateRequest request;
    request.lens = {"Jupiter-9", "2", "2", "85", "127"};
    request.folder = dir.path();
    for (int i = 0; i < 40; ++i) {
        const QString name = QStringLiteral("foto%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
        testsupport::writeFile(dir.filePath(name), jpeg);
        request.photos << PhotoLine{name, true};
    }
    ToolRunner runner(testsupport::stageDir() + "/");
    UpdateRun run(runner, systemCommandLineLimit(), 1);
    // Has to be set before the run is started below, or the run would go ahead without a snapshot
    // file.
    run.setSnapshotFile(undoSnapshotPath(snapshotDir.path() + "/"));
    QList<int> shown;
    QObject::connect(&run, &UpdateRun::progress, [&](int done, int) { shown << done; });
    const UpdateResult result = finishedrun::started(run, request);
    EXPECT_TRUE(result.allWritten()) << result.message.toStdString();
    ASSERT_FALSE(shown.isEmpty());
    // Two photos may come in one read; a block of output would hold all forty.
    EXPECT_LE(shown.first(), 5);
    // Forty photos in at least eight signals means no more than five per signal on average, so the
    // progress must keep coming and not only start early.
    EXPECT_GE(shown.size(), 8);
}

// "Fotocamera" is the artist set during preparation, and it must survive both when the author is
// not ticked and when the tick comes with an empty name. In the last case the rights are still
// written, with a usage text that ends in "permission of .".
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateRunExiftoolTest,
    testing::Values(EndToEndCase{"rights_without_author", false, true, "Mario Rossi", "",
                                 "Fotocamera"},
                    EndToEndCase{"author_without_rights", true, false, "Anna \"Nina\" D'Amico",
                                 "Anna \"Nina\" D'Amico", "Anna \"Nina\" D'Amico"},
                    EndToEndCase{"author_ticked_empty_name", true, true, "", "", "Fotocamera"}),
    [](const testing::TestParamInfo<EndToEndCase>& info) { return std::string(info.param.label); });

}  // namespace
