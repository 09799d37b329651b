// Selecting a photo in the window (offscreen) with the real tools, from the selection change until
// the picture and all 11 readout rows are shown (the preview no longer busy), for (a) a
// 24-megapixel JPEG with a full set of EXIF tags and (b) a DNG-structured ".NEF" holding a
// 6-megapixel JPEG preview. The reference, measured in the same rounds, is the picture alone: (a)
// decoding at the shown size, (b) dcraw's preview extraction plus that decoding. Goal: a selection
// at most 1.3 times its reference. The way before the resident readout (a new exiftool per
// selection, after the picture) is printed beside it.
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include "app/picturebox.h"
#include "app/tform1.h"
#include "bench/benchsupport.h"
#include "catalogue/lensfundatabase.h"
#include "formats/csvdataset.h"
#include "photos/photopreview.h"
#include "photos/picturereader.h"
#include "photos/previewcommands.h"
#include "tests/app/fakedialogs.h"
#include "tests/photos/picturefixture.h"
#include "tests/photos/tifffixture.h"
#include "tools/toolrunner.h"

using benchsupport::median;
using benchsupport::timeMs;
using benchsupport::waitFor;
using picturefixture::detailedPicture;
using picturefixture::jpegBytes;

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) std::exit(2);
}

const QStringList kFullExif{"-Make=Lentara Camera Works",
                            "-Model=LX 1",
                            "-CreateDate=2021:09:20 10:11:12",
                            "-FocalLength=58",
                            "-FNumber=2.8",
                            "-ISO=400",
                            "-LensModel=Helios 44-2, 58mm f/2",
                            "-ExposureTime=1/250",
                            "-Artist=Mario Rossi",
                            "-MaxApertureValue=2",
                            "-FocalLengthIn35mmFormat=87",
                            "-Copyright=Mario Rossi",
                            "-ExposureProgram=Manual",
                            "-WhiteBalance=Auto",
                            "-Flash=No Flash",
                            "-MeteringMode=Spot",
                            "-DateTimeOriginal=2021:09:20 10:11:12"};

// Runs a tool of the staged folder to its end, its output into a file when one is given.
void runTool(const QString& tool, const QStringList& arguments, const QString& outputFile = {}) {
    QProcess process;
    if (!outputFile.isEmpty()) process.setStandardOutputFile(outputFile);
    if (tool == "exiftool") process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(LENTARA_STAGE_DIR "/" + tool, arguments);
    if (!process.waitForFinished(-1)) std::exit(2);
}

void writeTags(const QString& path) {
    QProcess exiftool;
    exiftool.start(LENTARA_STAGE_DIR "/exiftool",
                   QStringList{"-q", "-m", "-overwrite_original"} + kFullExif + QStringList{path});
    exiftool.waitForFinished(-1);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir sandbox;
    const QString toolDir = sandbox.path() + "/tools/", photoDir = sandbox.path() + "/photos";
    QDir().mkpath(toolDir);
    QDir().mkpath(photoDir);
    writeFile(toolDir + "Lentara_empty.csv", "Lens,Fnumber,MaxAperture,Focal,Focal35,Serial\n");

    // Two photos of each kind, so that each round changes the selection.
    const QByteArray big = jpegBytes(detailedPicture({6000, 4000}));
    const QImage previewPicture = detailedPicture({3000, 2000});
    const QByteArray preview = jpegBytes(previewPicture);
    for (const char* name : {"a1.jpg", "a2.jpg"}) {
        writeFile(photoDir + "/" + name, big);
        writeTags(photoDir + "/" + name);
    }
    for (const char* name : {"b1.NEF", "b2.NEF"}) {
        writeFile(photoDir + "/" + name,
                  tifffixture::rawWithPreview(preview, previewPicture.size(), {3008, 2008},
                                              "Lentara", "Fixture NEF"));
        writeTags(photoDir + "/" + name);
    }

    FakeDialogs dialogs;
    ToolRunner runner(LENTARA_STAGE_DIR "/");
    LensfunDatabase lenses;
    TForm1 form(dialogs, toolDir, runner, lenses, [] {});
    form.show();
    dialogs.files = {photoDir};
    form.BitBtn1->click();
    const QSize box = form.Image1->size() * form.devicePixelRatio();
    const auto rowOf = [&](const QString& name) {
        for (int row = 0; row < form.clb1->model()->rowCount(); ++row)
            if (form.clb1->model()->index(row, 0).data().toString() == name) return row;
        std::exit(2);
    };
    const auto allRowsShown = [&] {
        for (int row = 0; row < 11; ++row)
            if (form.RxDBVerticalGrid1->model()->index(row, 1).data().toString().isEmpty())
                return false;
        return !form.Image1->picture().isNull();
    };
    // The selection returns at once; it is shown once the preview is no longer busy.
    const auto select = [&](const QString& name) {
        form.clb1->setCurrentIndex(form.clb1->model()->index(rowOf(name), 0));
        waitFor([&] { return !form.previewBusy(); }, "the selection's end");
        if (!allRowsShown() || dialogs.count("error") > 0) {
            std::fprintf(stderr, "selection of %s not shown\n", qPrintable(name));
            std::exit(2);
        }
    };

    const QString tempDir = temporaryDirectory();
    const QString thumbnail = thumbnailFile(tempDir), readout = readoutFile(tempDir);
    const auto picture = [&](const QString& path, bool raw) {
        if (!raw) return readPictureToFit(path, box);
        runTool("dcraw", previewArguments(path), thumbnail);
        return readPictureToFit(thumbnail, box);
    };
    // The way before: the picture, then a new exiftool for the readout, then its loading.
    CsvDataset exif("exif", PhotoPreview::readoutSettings());
    const auto oldWay = [&](const QString& path, bool raw) {
        picture(path, raw);
        exif.close();
        runTool("exiftool", readoutArguments(path), readout);
        exif.loadFromCsvFile(readout);
    };

    select("b2.NEF");  // the resident exiftool is started by the first selection
    const int rounds = 15;
    bool met = true;
    for (const bool raw : {false, true}) {
        std::vector<double> program, reference, before;
        for (int round = 0; round < rounds; ++round) {
            const QString name = QString(raw ? "b%1.NEF" : "a%1.jpg").arg(1 + round % 2);
            const QString path = photoDir + "/" + name;
            program.push_back(timeMs([&] { select(name); }));
            reference.push_back(timeMs([&] { picture(path, raw); }));
            before.push_back(timeMs([&] { oldWay(path, raw); }));
        }
        const char* what = raw ? "selection RAW 6 MP preview" : "selection 24 MP JPEG";
        std::printf(
            "%s: selection %.1f ms, picture alone %.1f ms, new exiftool each time %.1f ms "
            "(medians of %d)\n",
            what, median(program), median(reference), median(before), rounds);
        met &= benchsupport::reportRatio(what, median(program), "picture alone", median(reference),
                                         1.3);
        std::printf("NOTE %-30s before: new exiftool per selection %.1f ms, ratio %.3f\n", what,
                    median(before), median(before) / median(reference));
    }
    form.BitBtn2->click();
    return met ? 0 : 1;
}
