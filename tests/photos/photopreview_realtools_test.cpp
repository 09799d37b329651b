// The preview and readout against the real exiftool and dcraw of the staged tool directory, on
// photos the tests make.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "photos/exifgridmodel.h"
#include "photos/photopreview.h"
#include "photos/picturereader.h"
#include "picturefixture.h"
#include "support/qstringprint.h"
#include "support/testsupport.h"
#include "tifffixture.h"
#include "tools/toolrunner.h"

using namespace testsupport;
using namespace picturefixture;

namespace {

class PreviewWithRealTools : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox.isValid());
        ASSERT_TRUE(QDir().mkpath(photoDir));
        ASSERT_TRUE(QDir().mkpath(tempDir));
        QObject::connect(&preview, &PhotoPreview::failed, &preview,
                         [this](const QString& message) { failures << message; });
    }

    // Selects the photo and waits until its picture and readout are shown or failed.
    void select(const QString& name) {
        preview.selectionChanged(photoDir, name);
        // The selection returns before its work is done, so the picture and the rows count only
        // once busy() is false.
        ASSERT_TRUE(waitUntil([this] { return !preview.busy(); }))
            << "the selection's picture and readout never came";
        // failures is not cleared between calls, so a message from an earlier selection in the
        // same test would fail here too.
        EXPECT_TRUE(failures.isEmpty()) << failures.join('|').toStdString();
    }

    // Row title -> value shown.
    std::map<QString, QString> shownRows() {
        std::map<QString, QString> rows;
        for (int row = 0; row < ExifGridModel::rowTotal; ++row)
            rows[preview.grid().title(row)] = preview.grid().value(row);
        return rows;
    }

    // Writes tags into a photo with the real exiftool.
    void writeTags(const QString& path, const QStringList& assignments) {
        QProcess exiftool;
        // -overwrite_original keeps exiftool from leaving a backup copy beside the photo. The wait
        // below has no time limit, and a non-zero exit code fails with exiftool's own message.
        exiftool.start(stageDir() + "/exiftool",
                       QStringList{"-q", "-overwrite_original"} + assignments + QStringList{path});
        ASSERT_TRUE(exiftool.waitForFinished(-1));
        ASSERT_EQ(exiftool.exitCode(), 0) << exiftool.readAllStandardError().toStdString();
    }

    // Members are built in this order: both paths need sandbox, and preview needs runner and
    // tempDir. They are destroyed in reverse, so preview goes before the runner and the directory
    // it works with.
    QTemporaryDir sandbox;
    const QString photoDir = sandbox.path() + "/shoot 2021";
    const QString tempDir = sandbox.path() + "/tmp/";
    ToolRunner runner{stageDir() + "/"};
    PhotoPreview preview{runner, tempDir};
    QStringList failures;
};

}  // namespace

TEST_F(PreviewWithRealTools, JpegShowsTheTagsExiftoolWroteInTheRightRows) {
    const QString path = photoDir + "/IMG_0001.jpg";
    writeFile(path, jpegBytes(plainPicture({640, 480}, Qt::darkCyan)));
    writeTags(path, {"-Make=Lentara Camera Works", "-Model=LX 1", "-Artist=Mario Rossi",
                     "-LensModel=Helios 44-2, 58mm f/2", "-ISO=400", "-FNumber=2.8",
                     "-ExposureTime=1/250", "-CreateDate=2021:09:20 10:11:12", "-FocalLength=58"});
    // Marks the capture file; finding the mark intact at the end proves that a .jpg selection did
    // not write a dcraw capture over it.
    writeFile(preview.thumbnailFile(), "untouched");

    select("IMG_0001.jpg");

    std::map<QString, QString> rows = shownRows();
    EXPECT_EQ(rows["Produttore"], "Lentara Camera Works");
    EXPECT_EQ(rows["Fotocamera"], "LX 1");
    EXPECT_EQ(rows["Autore"], "Mario Rossi");
    EXPECT_EQ(rows["Obiettivo"], "Helios 44-2, 58mm f/2");
    EXPECT_EQ(rows["ISO"], "400");
    EXPECT_EQ(rows["Apertura"], "2.8");
    EXPECT_EQ(rows["Tempo Esposizione"], "1/250");
    EXPECT_EQ(rows["Data e Ora"], "2021:09:20 10:11:12");
    // exiftool prints a focal length with decimals and a unit, so only the start of the value is
    // compared.
    EXPECT_TRUE(rows["Lunghezza Focale"].startsWith("58"))
        << rows["Lunghezza Focale"].toStdString();
    // Maker-note tags a plain JPEG cannot hold read as exiftool's "-".
    EXPECT_EQ(rows["Focus Mode"], "-");
    EXPECT_EQ(rows["Steady Shot"], "-");

    // The height is the tighter side: 640x480 scaled to 224 high is 640 * 224 / 480 = 298.67 wide,
    // rounded to 299.
    EXPECT_EQ(preview.picture().size(), QSize(299, 224));
    EXPECT_EQ(readFile(preview.thumbnailFile()), QByteArray("untouched"));
}

TEST_F(PreviewWithRealTools, TiffGoesThroughDcrawWhichFindsNoPreview) {
    writeFile(photoDir + "/scan.TIF", tifffixture::plainTiff({16, 16}, "Lentara Scanner"));
    writeFile(preview.thumbnailFile(), "earlier preview");

    select("scan.TIF");

    EXPECT_TRUE(preview.picture().isNull());
    EXPECT_TRUE(QFile::exists(preview.thumbnailFile()));
    // dcraw wrote nothing, yet the capture was replaced: "earlier preview" is gone and zero bytes
    // are left. Such a file counts as an empty picture and not as a failure, while the readout
    // still fills its rows.
    EXPECT_EQ(readFile(preview.thumbnailFile()), QByteArray());
    EXPECT_EQ(shownRows()["Produttore"], "Lentara Scanner");
}

TEST_F(PreviewWithRealTools, RawFileShowsTheJpegPreviewDcrawExtracts) {
    const QImage stored = detailedPicture({120, 80});
    const QByteArray jpeg = jpegBytes(stored);
    writeFile(photoDir + "/DSC_0001.NEF",
              tifffixture::rawWithPreview(jpeg, stored.size(), {128, 128}, "Lentara", "Fixture"));
    const QString storedFile = sandbox.path() + "/stored.jpg";
    writeFile(storedFile, jpeg);

    select("DSC_0001.NEF");

    ASSERT_FALSE(preview.picture().isNull());
    // A small preview is enlarged to the box: 120x80 becomes 328 wide and 80 * 328 / 120 = 218.67,
    // so 219, high.
    EXPECT_EQ(preview.picture().size(), fitInside(stored.size(), preview.defaultPictureBox));
    // The reference is the same JPEG read by the same reader into the same box. Compression and
    // scaling losses are equal on both sides, which allows a limit as low as 0.5.
    EXPECT_LT(
        meanDifference(preview.picture(), readPictureToFit(storedFile, preview.defaultPictureBox)),
        0.5);
    EXPECT_EQ(shownRows()["Produttore"], "Lentara");
    EXPECT_EQ(shownRows()["Fotocamera"], "Fixture");
}

// Selections made while one is under way, as a zero timer makes them (the window's events go on
// between them): a walk over 20 photos, faster than the readouts, ends with the last photo's
// picture and rows, and no picture or readout of a photo is shown while another is selected.
TEST_F(PreviewWithRealTools, AQuickWalkEndsWithTheLastPhotosPictureAndRows) {
    QStringList names;
    std::vector<QColor> colours;
    for (int i = 0; i < 20; ++i) {
        const QString base = QString("Foto %1").arg(i, 2, 10, QChar('0'));
        // Hues lie 18 degrees apart, from 0 to 342, so neighbouring photos differ in colour and a
        // picture shown for the wrong photo can be told.
        const QColor colour = QColor::fromHsv(i * 18, 200, 200);
        const QByteArray jpeg = jpegBytes(plainPicture({90, 60}, colour));
        const QString name = base + (i % 2 ? ".NEF" : ".jpg");
        writeFile(photoDir + "/" + name,
                  i % 2 ? tifffixture::rawWithPreview(jpeg, {90, 60}, {128, 128}, base.toUtf8(),
                                                      "Fixture")
                        : jpeg);
        names << name;
        colours.push_back(colour);
    }
    // One exiftool run over the folder copies the base name of the .jpg files into their Make tag.
    // The .NEF files got theirs from rawWithPreview above, so "Produttore" names the photo in both
    // kinds.
    writeTags(photoDir, {"-Make<BaseName", "-ext", "jpg"});
    int selected = 0;
    std::vector<int> wrongPictures, wrongRows;
    QObject::connect(&preview, &PhotoPreview::pictureChanged, &preview, [&](const QImage& shown) {
        if (meanDifference(shown, plainPicture(shown.size(), colours[size_t(selected)])) >= 4.0)
            wrongPictures.push_back(selected);
    });
    QObject::connect(&preview.grid(), &ExifGridModel::dataChanged, &preview, [&] {
        const QString make = shownRows()["Produttore"];
        // An empty make is passed over, because the grid also reports a change when its values are
        // emptied.
        if (!make.isEmpty() && make != QFileInfo(names[selected]).completeBaseName())
            wrongRows.push_back(selected);
    });

    QTimer walker;
    walker.setInterval(0);
    QObject::connect(&walker, &QTimer::timeout, [&] {
        // The index moves on before selectionChanged runs, as its argument is evaluated first.
        // Signals sent from inside the call are therefore already compared with the new photo.
        if (selected + 1 < names.size()) preview.selectionChanged(photoDir, names[++selected]);
    });
    preview.selectionChanged(photoDir, names[0]);
    walker.start();
    // Both conditions are needed: preview may be idle for a moment between two steps of the walk,
    // before the last photo has been selected.
    ASSERT_TRUE(waitUntil([&] { return selected + 1 == names.size() && !preview.busy(); }));
    walker.stop();

    EXPECT_TRUE(failures.isEmpty()) << failures.join('|').toStdString();
    EXPECT_TRUE(wrongPictures.empty()) << "pictures shown while a later photo was selected";
    EXPECT_TRUE(wrongRows.empty()) << "rows shown while a later photo was selected";
    EXPECT_EQ(shownRows()["Produttore"], "Foto 19");
    EXPECT_LT(
        meanDifference(preview.picture(), plainPicture(preview.picture().size(), colours.back())),
        4.0);
}
