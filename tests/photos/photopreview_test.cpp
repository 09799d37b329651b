/*
 * Drives PhotoPreview through whole selections against shell scripts that play dcraw and exiftool,
 * and checks the picture reader, the temporary paths and the readout grid on their own. A
 * selection enters through selectionChanged; its picture comes from the photo itself or from
 * dcraw's capture file, and its readout goes from exiftool's CSV into a dataset and on to the grid
 * rows linked to it. The scripts lie in a sandbox and leave records of their runs there for the
 * tests to read. The select helper waits until busy() is false before results are checked. A
 * derived fixture makes the scripts wait for a gate file, so selections can overlap in a known
 * order.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "photos/exifgridmodel.h"
#include "photos/photopreview.h"
#include "photos/picturereader.h"
#include "photos/previewcommands.h"
#include "picturefixture.h"
#include "support/qstringprint.h"
#include "support/testsupport.h"
#include "tools/toolrunner.h"

using namespace testsupport;
using namespace picturefixture;

namespace {

// The readout arguments exiftool must receive, before the photo's path.
const QStringList kReadoutTags{"-csv",
                               "-f",
                               "-s",
                               "-createdate",
                               "-iso",
                               "-Artist",
                               "-lensmodel",
                               "-fnumber",
                               "-focallength",
                               "-maxaperturevalue",
                               "-focallengthin35mmformat",
                               "-Make",
                               "-Anti-Blur",
                               "-focusmode",
                               "-Model",
                               "-exposuretime"};

// Grid rows by their Italian titles, in the grid's order.
const QStringList kRowTitles{
    "Produttore", "Fotocamera", "Data e Ora",  "Lunghezza Focale",  "Apertura", "ISO",
    "Obiettivo",  "Focus Mode", "Steady Shot", "Tempo Esposizione", "Autore"};

// A title not in the list gives -1, which is no row, so the titles passed here must match
// kRowTitles to the letter.
int rowOf(const QString& title) { return int(kRowTitles.indexOf(title)); }

std::string message(const std::runtime_error& error) { return error.what(); }
std::string text(const QString& message) { return message.toStdString(); }

// Counts the emissions of one signal for as long as it lives.
class EmitCounter {
  public:
    template <typename Sender, typename Signal>
    EmitCounter(Sender* sender, Signal signal) {
        // context_ is the receiver of the connection, so Qt cuts it when the counter is destroyed.
        // Without it the lambda could run on a counter that is gone, since the sender often
        // outlives it.
        QObject::connect(sender, signal, &context_, [this] { ++count_; });
    }
    int count() const { return count_; }
    void clear() { count_ = 0; }

  private:
    QObject context_;
    int count_ = 0;
};

// A sandbox with a tool directory of fake tools, a photo folder and a temporary directory.
class PreviewSelection : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox.isValid());
        ASSERT_TRUE(QDir().mkpath(toolDir));
        ASSERT_TRUE(QDir().mkpath(photoDir));
        ASSERT_TRUE(QDir().mkpath(tempDir));
        defaultPicture = plainPicture(PhotoPreview::defaultPictureBox, Qt::white);
        // Set before the recorders below are connected, so busyCalls and failures hold only what
        // comes after the setup.
        preview.setDefaultPicture(defaultPicture);
        QObject::connect(&preview, &PhotoPreview::busyChanged, &preview,
                         [this](bool busy) { busyCalls.push_back(busy); });
        QObject::connect(&preview, &PhotoPreview::failed, &preview,
                         [this](const QString& message) { failures << message; });
    }

    // Selects the photo (none: nullopt) and waits until its picture and readout are shown or
    // failed. Returns the failure: thrown at once by the selection, or reported later; empty when
    // none.
    QString select(const std::optional<QString>& name) {
        // Only failures starts afresh; busyCalls keeps growing, so a test that checks the calls of
        // one selection clears it first.
        failures.clear();
        try {
            preview.selectionChanged(photoDir, name);
        } catch (const std::runtime_error& error) {
            // A failure thrown at once is returned without a wait and is not added to failures. A
            // test can thus tell the two ways apart by the size of that list.
            return QString::fromUtf8(error.what());
        }
        EXPECT_TRUE(waitUntil([this] { return !preview.busy(); }))
            << "the selection's picture and readout never came";
        return failures.join('\n');
    }

    // A fake tool that writes the given bytes to its error stream, then to its output.
    void fakeTool(const QString& name, const QByteArray& output, const QByteArray& errors = {}) {
        writeFile(toolDir + name + ".out", output);
        writeFile(toolDir + name + ".err", errors);
        // $0 is the script's own path, so this one body replays the .err and .out files beside
        // whichever tool it is written for. The errors go first, which puts a message line ahead
        // of the CSV when both streams are captured.
        writeFakeTool(toolDir, name, "cat \"$0.err\" >&2\ncat \"$0.out\"\n");
    }
    void fakeReadout(const QByteArray& csv) { fakeTool("exiftool", csv); }

    // Gives the name back, so the result can be passed straight to select.
    QString photo(const QString& name, const QByteArray& bytes) {
        writeFile(photoDir + "/" + name, bytes);
        return name;
    }

    // The count runs on through a test, so a check of one selection takes a difference or removes
    // the record beforehand.
    int runs(const QString& tool) { return recordedRuns(toolDir, tool); }

    std::vector<QString> rowValues() {
        std::vector<QString> values;
        for (int row = 0; row < ExifGridModel::rowTotal; ++row)
            values.push_back(preview.grid().value(row));
        return values;
    }

    QTemporaryDir sandbox;
    // These paths must stand before runner and preview, which are built from them in order of
    // declaration. preview in turn needs runner, so it comes after it.
    const QString toolDir = sandbox.path() + "/tools/";
    // The blank in the folder name puts a space into the photo paths handed to the tools; an
    // argument split at blanks would show up in the recorded lists.
    const QString photoDir = sandbox.path() + "/my photos";
    const QString tempDir = sandbox.path() + "/tmp/";
    ToolRunner runner{toolDir};
    PhotoPreview preview{runner, tempDir};
    QImage defaultPicture;
    std::vector<bool> busyCalls;
    QStringList failures;
};

const QByteArray kSimpleReadout = "SourceFile,Make,ISO\n/p.jpg,Pentax,400\n";

}  // namespace

TEST(PreviewCommands, TemporaryDirectoryFollowsTempTmpTmpdirThenSlashTmp) {
    struct Case {
        std::map<std::string, QString> environment;
        QString expected;
    };
    // A variable that is set but empty counts as missing: with TEMP empty and TMP "/b/" the result
    // is "/b/". A slash is added only when the value ends in neither a slash nor a backslash, so
    // "C:\Temp\" stays as it is.
    const std::vector<Case> cases{
        {{{"TEMP", "/a"}, {"TMP", "/b"}, {"TMPDIR", "/c"}}, "/a/"},
        {{{"TEMP", ""}, {"TMP", "/b/"}, {"TMPDIR", "/c"}}, "/b/"},
        {{{"TMPDIR", "/var/folders/x"}}, "/var/folders/x/"},
        {{{"TMPDIR", "C:\\Temp\\"}}, "C:\\Temp\\"},
        {{}, "/tmp/"},
        {{{"TEMP", ""}, {"TMP", ""}, {"TMPDIR", ""}}, "/tmp/"},
        {{{"TEMP", "relative dir"}}, "relative dir/"},
    };
    for (const Case& c : cases) {
        // The lookup is passed in as a function, so the cases do not depend on the environment the
        // test runs in. An absent name gives a null string, which must lead to the next variable
        // just as an empty one does.
        const QString got = temporaryDirectory([&](const char* name) {
            const auto it = c.environment.find(name);
            return it == c.environment.end() ? QString() : it->second;
        });
        EXPECT_EQ(got, c.expected) << c.expected.toStdString();
        EXPECT_EQ(thumbnailFile(got), c.expected + "thumbLentara.jpg");
        EXPECT_EQ(readoutFile(got), c.expected + "thumbLentara.mdat");
    }
}

TEST_F(PreviewSelection, ToolsReceiveTheirArgumentListsWithThePhotoPathIntact) {
    fakeTool("dcraw", jpegBytes(plainPicture({40, 30}, Qt::red)));
    fakeReadout(kSimpleReadout);
    // Blanks and double quotes in the name would break a command put together as one string; as
    // separate arguments they must arrive unchanged. The .ARW ending is what sends the photo
    // through dcraw.
    const QString name = photo("DSC 0001 \"best\".ARW", "raw bytes");

    EXPECT_EQ(select(name), QString());

    const QString path = photoDir + "/" + name;
    EXPECT_EQ(recordedArguments(toolDir, "dcraw"), QStringList({"-c", "-e", path}));
    EXPECT_EQ(recordedArguments(toolDir, "exiftool"), kReadoutTags + QStringList{path});
    // The capture files hold the tools' bytes.
    EXPECT_EQ(readFile(preview.thumbnailFile()), jpegBytes(plainPicture({40, 30}, Qt::red)));
    EXPECT_EQ(readFile(readoutFile(tempDir)), kSimpleReadout);
}

TEST_F(PreviewSelection, OnlyJpgPhotosAreShownWithoutDcraw) {
    struct Case {
        QString name;
        bool throughDcraw;
    };
    const std::vector<Case> cases{{"IMG_0001.jpg", false}, {"trip.2021.jpg", false},
                                  {"DSC0001.ARW", true},   {"scan.TIF", true},
                                  {"c.NEF", true},         {"g.CR3", true}};
    // The photo files hold a blue JPEG whatever their extension, and dcraw answers with a green
    // one, so the colour tells which way the picture came. 656x448 is twice the box and shrinks to
    // exactly 328x224, while 100x50 grows to 328x164.
    const QImage photoPicture = plainPicture({656, 448}, Qt::blue);
    const QImage previewPicture = plainPicture({100, 50}, Qt::green);
    fakeTool("dcraw", jpegBytes(previewPicture));
    fakeReadout(kSimpleReadout);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Written again for each case, because a case that goes through dcraw replaces it with the
        // preview.
        writeFile(preview.thumbnailFile(), "earlier preview");
        const int dcrawRunsBefore = runs("dcraw");
        photo(c.name, jpegBytes(photoPicture));

        EXPECT_EQ(select(c.name), QString());

        EXPECT_EQ(runs("dcraw") - dcrawRunsBefore, c.throughDcraw ? 1 : 0);
        const QImage shown = preview.picture();
        if (c.throughDcraw) {
            EXPECT_EQ(shown.size(), fitInside(previewPicture.size(), preview.defaultPictureBox));
            // Both sides come from the same capture file through the same reader, so almost no
            // difference is allowed. The .jpg branch compares with an ideal plain colour and needs
            // room for JPEG losses.
            EXPECT_LT(meanDifference(shown, readPictureToFit(preview.thumbnailFile(),
                                                             preview.defaultPictureBox)),
                      0.01);
        } else {
            EXPECT_EQ(readFile(preview.thumbnailFile()), QByteArray("earlier preview"));
            EXPECT_EQ(shown.size(), QSize(328, 224));
            EXPECT_LT(meanDifference(shown, plainPicture(shown.size(), Qt::blue)), 4.0);
        }
        EXPECT_EQ(preview.grid().value(rowOf("Produttore")), "Pentax");
    }
}

TEST_F(PreviewSelection, SelectingTheSamePhotoTwiceRunsBothToolsTwice) {
    fakeTool("dcraw", jpegBytes(plainPicture({20, 20}, Qt::red)));
    fakeReadout(kSimpleReadout);
    const QString name = photo("DSC0001.ARW", "raw");

    EXPECT_EQ(select(name), QString());
    EXPECT_EQ(select(name), QString());

    EXPECT_EQ(runs("dcraw"), 2);
    EXPECT_EQ(runs("exiftool"), 2);
    // Each selection starts and ends its own busy state, and choosing the photo already shown is
    // no shortcut.
    EXPECT_EQ(busyCalls, std::vector<bool>({true, false, true, false}));
}

TEST_F(PreviewSelection, NothingSelectedShowsTheDefaultPictureAndKeepsTheReadout) {
    fakeReadout(kSimpleReadout);
    const QString name = photo("a.jpg", jpegBytes(plainPicture({30, 20}, Qt::red)));
    ASSERT_EQ(select(name), QString());
    // Makes sure the picture is not the default one yet; otherwise the comparison after the second
    // selection would prove nothing.
    ASSERT_NE(preview.picture(), defaultPicture);
    const std::vector<QString> before = rowValues();
    // The first selection has already recorded its busy calls. Cleared here, the list must stay
    // empty, because selecting nothing starts no work.
    busyCalls.clear();
    EmitCounter pictureChanges(&preview, &PhotoPreview::pictureChanged);

    EXPECT_EQ(select(std::nullopt), QString());

    EXPECT_EQ(preview.picture(), defaultPicture);
    EXPECT_EQ(pictureChanges.count(), 1);
    EXPECT_TRUE(preview.exif().active());
    EXPECT_EQ(rowValues(), before);
    EXPECT_EQ(preview.grid().value(rowOf("ISO")), "400");
    EXPECT_EQ(runs("exiftool"), 1);
    EXPECT_TRUE(busyCalls.empty());
}

TEST_F(PreviewSelection, ReadoutFillsTheRowsItsColumnsLinkTo) {
    struct Case {
        const char* what;
        QByteArray csv;
        std::map<QString, QString> shown;  // by row title; every other row is empty
    };
    // 300 characters of one byte each, so the cut at 255 bytes falls at left(255).
    const QString longValue(300, u'x');
    // The first line is the header whatever it holds, so the warning gives three columns that no
    // row links to. Cells are matched by column name and not by position. The bytes c4 b1 are a
    // dotless i, which full Unicode upper-casing would turn into "I" and so into a match for ISO;
    // the case expects no match. In the row on blanks, the blank before "Y" is kept and its quotes
    // are dropped, which gives " Y".
    const std::vector<Case> cases{
        {"five columns",
         "SourceFile,CreateDate,ISO,Artist,LensModel\n/p.jpg,2021:09:20 10:11:12,200,Mario,Zeiss\n",
         {{"Data e Ora", "2021:09:20 10:11:12"},
          {"ISO", "200"},
          {"Autore", "Mario"},
          {"Obiettivo", "Zeiss"}}},
        {"five columns in another order",
         "LensModel,Artist,SourceFile,ISO,CreateDate\nZeiss,Mario,/p.jpg,200,2021:09:20 10:11:12\n",
         {{"Data e Ora", "2021:09:20 10:11:12"},
          {"ISO", "200"},
          {"Autore", "Mario"},
          {"Obiettivo", "Zeiss"}}},
        {"quoted value with a comma",
         "SourceFile,LensModel\n/p.jpg,\"28-70mm, F3.5\"\n",
         {{"Obiettivo", "28-70mm, F3.5"}}},
        {"blanks around a value kept",
         "SourceFile,Artist,Model,Make\n/p.jpg,   Mario ,\" X \", \"Y\"\n",
         {{"Autore", "   Mario "}, {"Fotocamera", " X "}, {"Produttore", " Y"}}},
        {"value cut to 255 bytes",
         "SourceFile,Model\n/p.jpg," + longValue.toUtf8() + "\n",
         {{"Fotocamera", longValue.left(255)}}},
        {"names compared in ASCII upper case",
         "SOURCEFILE,artist,MAKE,anti-blur,focusmode,fnumber,Exposuretime\n"
         "/p.jpg,Ada,Nikon,On,AF-S,5.6,1/125\n",
         {{"Autore", "Ada"},
          {"Produttore", "Nikon"},
          {"Steady Shot", "On"},
          {"Focus Mode", "AF-S"},
          {"Apertura", "5.6"},
          {"Tempo Esposizione", "1/125"}}},
        {"only ASCII letters are upper-cased",
         "SourceFile,\xc4\xb1so,Model\n/p.jpg,100,K-1\n",
         {{"Fotocamera", "K-1"}}},
        {"first of two matching columns", "SourceFile,ISO,iso\n/p.jpg,100,200\n", {{"ISO", "100"}}},
        {"fewer cells than columns",
         "SourceFile,Make,Model\n/p.jpg,Canon\n",
         {{"Produttore", "Canon"}}},
        {"header line only", "SourceFile,Make,Model\n", {}},
        {"message line first", "Warning: odd, file, here\nSourceFile,Make\n/p.jpg,Canon\n", {}},
        {"unknown tags read as -",
         "SourceFile,Make,FocusMode\n/p.jpg,-,-\n",
         {{"Produttore", "-"}, {"Focus Mode", "-"}}},
    };
    const QString name = photo("a.jpg", jpegBytes(plainPicture({30, 20}, Qt::red)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fakeReadout(c.csv);

        EXPECT_EQ(select(name), QString());

        EXPECT_TRUE(preview.exif().active());
        for (int row = 0; row < ExifGridModel::rowTotal; ++row) {
            const auto it = c.shown.find(kRowTitles[row]);
            // A row without an entry must be empty, which also proves that values from the case
            // before are gone, as the same preview serves them all.
            EXPECT_EQ(preview.grid().value(row), it == c.shown.end() ? QString() : it->second)
                << kRowTitles[row].toStdString();
            // value() is the direct way to a row and data() the one a view uses; the two must
            // agree.
            const QModelIndex cell = preview.grid().index(row, ExifGridModel::ValueColumn);
            EXPECT_EQ(preview.grid().data(cell).toString(), preview.grid().value(row));
        }
    }
}

TEST_F(PreviewSelection, ReadoutThatCannotOpenLeavesTheGridEmpty) {
    struct Case {
        const char* what;
        QByteArray output;
        QByteArray errors;
        std::string message;
    };
    // The index in a message is the first cell without a column: "/p.jpg,Canon,extra" has cells 0
    // to 2 against two columns, so 2 is out of bounds. In the last case the error line becomes the
    // header and, having no comma, gives one column. "SourceFile,Make" is then read as data, and
    // its second cell, index 1, has no place.
    const std::vector<Case> cases{
        {"empty output", "", "", "Missing (compatible) underlying dataset, can not open"},
        {"empty column name", "SourceFile,,Make\n/p.jpg,x,Canon\n", "", "Field needs a name"},
        {"more cells than columns", "SourceFile,Make\n/p.jpg,Canon,extra\n", "",
         "List index (2) out of bounds"},
        {"message line before a longer line", "SourceFile,Make\n/p.jpg,Canon\n",
         "Error: File not found - /p.jpg\n", "List index (1) out of bounds"},
    };
    const QString name = photo("a.jpg", jpegBytes(plainPicture({30, 20}, Qt::red)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A good readout comes first, so that the empty rows checked later show that old values
        // were removed and not merely never filled.
        fakeReadout(kSimpleReadout);
        ASSERT_EQ(select(name), QString());
        ASSERT_EQ(preview.grid().value(rowOf("Produttore")), "Pentax");
        fakeTool("exiftool", c.output, c.errors);
        busyCalls.clear();

        const QString failure = select(name);

        EXPECT_NE(text(failure).find(c.message), std::string::npos) << text(failure);
        // One entry means the failure was reported by the signal: a throw from the selection would
        // have left this list empty.
        EXPECT_EQ(failures.size(), 1) << text(failures.join('|'));

        EXPECT_FALSE(preview.exif().active());
        for (int row = 0; row < ExifGridModel::rowTotal; ++row)
            EXPECT_EQ(preview.grid().value(row), QString()) << row;
        // A failed readout must still end the busy state, or the select helper would wait in vain.
        EXPECT_EQ(busyCalls, std::vector<bool>({true, false}));
    }
}

TEST_F(PreviewSelection, AFailingStepEndsTheSelectionWithTheBusyStateEnded) {
    struct Case {
        const char* what;
        QString name;
        std::function<void()> arrange;
        std::string message;  // part of the message shown
        bool newPictureShown;
        int exiftoolRuns;
        bool atOnce;  // thrown by the selection itself, before any work starts
    };
    const QImage first = plainPicture({60, 40}, Qt::yellow);
    // The cases part at the moment of failure. A missing dcraw or a missing .jpg is thrown by the
    // selection, so no busy state begins and exiftool does not run. Bad dcraw output and a missing
    // exiftool appear once work is under way, so busy goes true and then false. With only exiftool
    // missing, dcraw's picture is still shown.
    const std::vector<Case> cases{
        {"dcraw missing", "DSC0001.ARW", [&] { QFile::remove(toolDir + "dcraw"); },
         "Executable not found: \"" + (toolDir + "dcraw").toStdString() + "\"", false, 0, true},
        // exiftool reads a RAW photo while dcraw runs, so it has run when dcraw's output fails.
        {"dcraw output no reader takes", "DSC0001.ARW",
         [&] { fakeTool("dcraw", "this is no picture at all"); }, "Unsupported image format", false,
         1, false},
        {"jpg photo gone", "gone.jpg", [] {},
         "Unable to open file \"" + (photoDir + "/gone.jpg").toStdString() + "\"", false, 0, true},
        {"exiftool missing", "DSC0001.ARW", [&] { QFile::remove(toolDir + "exiftool"); },
         "Executable not found: \"" + (toolDir + "exiftool").toStdString() + "\"", true, 0, false},
    };
    const QImage next = plainPicture({60, 40}, Qt::magenta);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both tools are written anew in each round, because the case before may have removed one
        // or changed its output.
        fakeTool("dcraw", jpegBytes(next));
        fakeReadout(kSimpleReadout);
        const QString shown = photo("first.jpg", jpegBytes(first));
        photo("DSC0001.ARW", "raw");
        ASSERT_EQ(select(shown), QString());
        const QImage before = preview.picture();
        // The readout's exiftool stays running between selections; a new one sees the change.
        preview.endReadout();
        // The selection of first.jpg has already run exiftool once. With its record removed, the
        // count below covers only the failing selection.
        QFile::remove(toolDir + "exiftool.runs");
        // The change comes after the good selection, which needs both the photo and a working
        // exiftool to put a picture and rows in place.
        c.arrange();
        busyCalls.clear();

        const QString failure = select(c.name);

        EXPECT_NE(text(failure).find(c.message), std::string::npos) << text(failure);
        EXPECT_EQ(busyCalls, c.atOnce ? std::vector<bool>{} : std::vector<bool>({true, false}));
        EXPECT_FALSE(preview.busy());
        EXPECT_FALSE(preview.exif().active());
        // "Pentax" from the first photo must be gone even when the selection failed before
        // exiftool was started.
        EXPECT_EQ(preview.grid().value(rowOf("Produttore")), QString());
        EXPECT_EQ(runs("exiftool"), c.exiftoolRuns);
        if (c.newPictureShown)
            EXPECT_LT(meanDifference(preview.picture(),
                                     plainPicture(preview.picture().size(), Qt::magenta)),
                      4.0);
        else  // the previous photo's picture is gone from the moment of the selection
            EXPECT_EQ(preview.picture(), defaultPicture);
        // Shows that a real picture was on display beforehand, so finding the default picture
        // above means that it was replaced.
        EXPECT_NE(before, defaultPicture);
    }
}

TEST_F(PreviewSelection, PreviewIsReadByContent) {
    struct Case {
        const char* what;
        QByteArray dcrawOutput;
        QSize expectedSize;  // empty: an empty picture
    };
    const QImage stored = plainPicture({160, 120}, QColor(10, 200, 30));
    // dcraw's output is captured under a .jpg name even when it is a PPM, so only the bytes can
    // tell the format. Both pictures of 160x120 become 299x224, as 160 * 224 / 120 = 298.67. No
    // output at all is a valid answer and gives a null picture.
    const std::vector<Case> cases{
        {"JPEG preview", jpegBytes(stored), fitInside(stored.size(), {328, 224})},
        {"PPM preview", ppmBytes(stored), fitInside(stored.size(), {328, 224})},
        {"no preview: nothing written", "", QSize()},
    };
    fakeReadout(kSimpleReadout);
    const QString name = photo("DSC0001.ARW", "raw");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fakeTool("dcraw", c.dcrawOutput);
        // Built inside the loop, so its count starts at zero for each case.
        EmitCounter pictureChanges(&preview, &PhotoPreview::pictureChanged);

        EXPECT_EQ(select(name), QString());

        EXPECT_EQ(pictureChanges.count(), 2);  // the default picture while it loads, then its own
        if (c.expectedSize.isEmpty()) {
            EXPECT_TRUE(preview.picture().isNull());
        } else {
            EXPECT_EQ(preview.picture().size(), c.expectedSize);
            EXPECT_LT(meanDifference(preview.picture(),
                                     plainPicture(c.expectedSize, stored.pixelColor(0, 0))),
                      4.0);
        }
        EXPECT_EQ(preview.grid().value(rowOf("ISO")), "400");
    }
}

// Slow tools: each run waits until the test opens the gate (at most about 30 s), so the
// selections below meet work under way, as when a user walks the list faster than the tools.
class SlowToolsSelection : public PreviewSelection {
  protected:
    void SetUp() override {
        PreviewSelection::SetUp();
        // The loop over the arguments leaves the last one, the photo's path, in p. The path is
        // recorded before the wait, so a test can see that a run has begun while it is still held.
        // The wait ends when the gate file exists or after 1500 sleeps of 0.02 s, which is 30 s.
        const QByteArray gate =
            "for p; do :; done\n"
            "echo \"$p\" >> \"$0.paths\"\n"
            "i=0; while [ ! -e \"$0.gate\" ] && [ $i -lt 1500 ]; do sleep 0.02; i=$((i+1)); done\n";
        // A raw photo here holds its preview as its whole content.
        writeFakeTool(toolDir, "dcraw", gate + "cat \"$p\"\n");
        // The readout names the photo read in the row "Produttore".
        writeFakeTool(toolDir, "exiftool",
                      gate + "printf 'SourceFile,Make\\n\"%s\",%s\\n' \"$p\" \"${p##*/}\"\n");
        // Each picture is stored with the name selected at that moment, so a test can later find
        // one that came too late. Default pictures go to a list of their own, since they belong to
        // no photo.
        QObject::connect(&preview, &PhotoPreview::pictureChanged, &preview,
                         [this](const QImage& picture) {
                             if (picture == defaultPicture)
                                 defaultsShown << selected;
                             else
                                 shownPictures.push_back({selected, picture});
                         });
        QObject::connect(&preview.grid(), &ExifGridModel::dataChanged, &preview, [this] {
            const QString make = preview.grid().value(rowOf("Produttore"));
            // An emptied grid reports a change as well; only a row that holds a name counts as a
            // readout shown.
            if (!make.isEmpty()) shownRows.push_back({selected, make});
        });
    }

    // The gate files stay in place, so runs started later pass without waiting.
    void openGates() {
        writeFile(toolDir + "dcraw.gate", "");
        writeFile(toolDir + "exiftool.gate", "");
    }
    // The paths stand in the order in which the runs began, including runs that were stopped
    // before they gave any output.
    QStringList pathsRead(const QString& tool) {
        return QString::fromUtf8(readFile(toolDir + tool + ".paths"))
            .split('\n', Qt::SkipEmptyParts);
    }
    // Selects a photo without waiting; returns how long the selection took.
    qint64 selectNow(const QString& name) {
        // Set before the call, because signals sent from inside selectionChanged must already be
        // paired with the new name.
        selected = name;
        QElapsedTimer timer;
        timer.start();
        preview.selectionChanged(photoDir, name);
        return timer.elapsed();
    }
    // Which photo of the list a picture shows (its colour), empty when none matches.
    QString photoShown(const QImage& picture,
                       const std::vector<std::pair<QString, QColor>>& photos) {
        // The first colour within 4.0 wins, so the colours in a list must lie further apart than
        // that. The margin covers JPEG losses.
        for (const auto& [name, colour] : photos)
            if (meanDifference(picture, plainPicture(picture.size(), colour)) < 4.0) return name;
        return {};
    }

    QString selected;                                       // the photo selected last
    std::vector<std::pair<QString, QImage>> shownPictures;  // (selected then, picture shown)
    QStringList defaultsShown;  // the photo selected when the default picture was shown
    std::vector<std::pair<QString, QString>> shownRows;  // (selected then, "Produttore" shown)
};

TEST_F(SlowToolsSelection, AWalkReturnsAtOnceAndShowsOnlyTheLastPhoto) {
    // The .jpg photos need no dcraw, so their pictures can appear while the gates are shut; the
    // .ARW and .NEF ones cannot. The mix tests that a picture which is ready early is still shown
    // only for its own photo.
    const std::vector<std::pair<QString, QColor>> photos{
        {"p0.ARW", Qt::red},  {"p1.jpg", Qt::green},      {"p2.NEF", Qt::blue},
        {"p3.jpg", Qt::cyan}, {"p4.jpg", Qt::darkYellow}, {"p5.ARW", Qt::magenta}};
    for (const auto& [name, colour] : photos)
        photo(name, jpegBytes(plainPicture({60, 40}, colour)));

    for (const auto& [name, colour] : photos) {
        SCOPED_TRACE(name.toStdString());
        // Far below the gated tools' 30 s: the selection did not wait for them.
        EXPECT_LT(selectNow(name), 5000);
        EXPECT_TRUE(preview.busy());
        EXPECT_FALSE(preview.exif().active());
    }
    // No gate was opened during the walk, so the selections above returned while the tools were
    // still held.
    EXPECT_FALSE(QFile::exists(toolDir + "exiftool.gate"));
    openGates();
    ASSERT_TRUE(waitUntil([this] { return !preview.busy(); }));

    EXPECT_TRUE(failures.isEmpty()) << text(failures.join('|'));
    ASSERT_FALSE(shownPictures.empty());
    for (const auto& [then, picture] : shownPictures)
        EXPECT_EQ(photoShown(picture, photos), then)
            << "a picture shown while another was selected";
    EXPECT_EQ(photoShown(preview.picture(), photos), "p5.ARW");
    // Just one readout reaches the grid. The one for p0.ARW also ran, but its photo was no longer
    // selected, so its row must not appear even for a moment.
    EXPECT_EQ(shownRows, (std::vector<std::pair<QString, QString>>{{"p5.ARW", "p5.ARW"}}));
    EXPECT_EQ(preview.grid().value(rowOf("Produttore")), "p5.ARW");
    // The photos passed over while the first readout ran were never read out.
    EXPECT_EQ(pathsRead("exiftool"), QStringList({photoDir + "/p0.ARW", photoDir + "/p5.ARW"}));
    // Six overlapping selections form one busy period: true at the first and false when the last
    // one's work is done.
    EXPECT_EQ(busyCalls, std::vector<bool>({true, false}));
}

TEST_F(SlowToolsSelection, AReadoutOfAPhotoNoLongerSelectedIsDroppedUnseen) {
    photo("old.NEF", jpegBytes(plainPicture({60, 40}, Qt::red)));
    photo("new.jpg", jpegBytes(plainPicture({60, 40}, Qt::blue)));
    selectNow("old.NEF");
    // Waits until exiftool has really begun on the old photo. If the next selection came sooner,
    // the old readout might be skipped instead of dropped, and the test would check another case.
    ASSERT_TRUE(waitUntil([this] { return pathsRead("exiftool").size() == 1; }));

    selectNow("new.jpg");
    // The new photo's picture comes while the old photo's readout still holds exiftool.
    ASSERT_TRUE(waitUntil([this] { return !shownPictures.empty(); }));
    EXPECT_TRUE(preview.busy());
    EXPECT_FALSE(preview.exif().active());
    openGates();
    ASSERT_TRUE(waitUntil([this] { return !preview.busy(); }));

    EXPECT_TRUE(failures.isEmpty()) << text(failures.join('|'));
    // The single picture is that of new.jpg; dcraw's preview of old.NEF must not be shown,
    // although the gate later lets scripts run on.
    ASSERT_EQ(shownPictures.size(), 1u);
    EXPECT_LT(meanDifference(shownPictures[0].second,
                             plainPicture(shownPictures[0].second.size(), Qt::blue)),
              4.0);
    EXPECT_EQ(shownRows, (std::vector<std::pair<QString, QString>>{{"new.jpg", "new.jpg"}}));
    EXPECT_EQ(pathsRead("exiftool"), QStringList({photoDir + "/old.NEF", photoDir + "/new.jpg"}));
    // The readout file ends up with the new photo's CSV alone, with nothing left from the readout
    // that was dropped.
    EXPECT_EQ(readFile(readoutFile(tempDir)),
              "SourceFile,Make\n\"" + (photoDir + "/new.jpg").toUtf8() + "\",new.jpg\n");
}

TEST_F(SlowToolsSelection, EndingTheReadoutDropsTheWorkUnderWayUnseen) {
    photo("a.NEF", jpegBytes(plainPicture({60, 40}, Qt::red)));
    selectNow("a.NEF");
    // dcraw must be at its gate before the readout is ended, so that there is a run under way to
    // drop.
    ASSERT_TRUE(waitUntil([this] { return pathsRead("dcraw").size() == 1; }));

    preview.endReadout();
    // The gates are still shut, so busy() can end promptly only because the runs were stopped, not
    // because they finished.
    ASSERT_TRUE(waitUntil([this] { return !preview.busy(); }));

    EXPECT_TRUE(failures.isEmpty()) << text(failures.join('|'));
    EXPECT_TRUE(shownPictures.empty());
    // Zero here means that no readout process is left running.
    EXPECT_EQ(preview.readoutProcessId(), 0);
    // The next selection is served as the first was.
    openGates();
    photo("b.NEF", jpegBytes(plainPicture({60, 40}, Qt::blue)));
    EXPECT_EQ(select("b.NEF"), QString());
    EXPECT_EQ(preview.grid().value(rowOf("Produttore")), "b.NEF");
    // select does not set selected, so this picture is still paired with "a.NEF"; only the picture
    // itself is compared.
    ASSERT_EQ(shownPictures.size(), 1u);
    EXPECT_EQ(photoShown(shownPictures[0].second, {{"a.NEF", Qt::red}, {"b.NEF", Qt::blue}}),
              "b.NEF");
}

// While the next photo's picture loads, the previous photo's picture is not shown beside its
// name: the default picture stands in.
TEST_F(SlowToolsSelection, WhileAPictureLoadsThePreviousOneIsNotShown) {
    photo("a.jpg", jpegBytes(plainPicture({60, 40}, Qt::red)));
    photo("b.NEF", jpegBytes(plainPicture({60, 40}, Qt::blue)));
    // A .jpg needs no dcraw, so its picture appears although the gates are shut. The .NEF that
    // follows stays held, which keeps its loading state open for the checks.
    selectNow("a.jpg");
    ASSERT_TRUE(waitUntil([this] { return !shownPictures.empty(); }));
    selectNow("b.NEF");
    // Checked without a wait: the default picture must be in place by the time selectionChanged
    // returns.
    EXPECT_EQ(preview.picture(), defaultPicture);
    EXPECT_EQ(defaultsShown, QStringList({"a.jpg", "b.NEF"}));
    openGates();
    ASSERT_TRUE(waitUntil([this] { return !preview.busy(); }));
    EXPECT_EQ(photoShown(preview.picture(), {{"a.jpg", Qt::red}, {"b.NEF", Qt::blue}}), "b.NEF");
}

// A tool is hung when one run of it has itself lasted the delay: a walk whose short runs keep
// the tools busy for longer than that is not; a stop asked for is no failure.
TEST_F(PreviewSelection, OnlyARunThatItselfLastsTheDelayIsHung) {
    // exec puts sleep in place of the shell, so stopping the tool stops the sleep itself and
    // leaves no child behind. Names without "slow" take about 0.15 s.
    writeFakeTool(toolDir, "dcraw",
                  "for p; do :; done\ncase \"$p\" in *slow*) exec sleep 600 ;; esac\n"
                  "sleep 0.15\ncat \"$p\"\n");
    writeFakeTool(toolDir, "exiftool", "echo SourceFile\n");
    preview.setHangDelay(400);
    std::vector<bool> hung;
    QObject::connect(&preview, &PhotoPreview::hungChanged, &preview,
                     [&](bool now) { hung.push_back(now); });
    // Six runs of at least 0.15 s last 900 ms together, well over the 400 ms delay, while each one
    // alone stays under it. A clock that ran on from one run to the next would report a hang here.
    for (int i = 0; i < 6; ++i) {
        const QString name = QString("p%1.NEF").arg(i);
        photo(name, jpegBytes(plainPicture({60, 40}, Qt::red)));
        EXPECT_EQ(select(name), QString());
    }
    EXPECT_TRUE(hung.empty());

    photo("slow.NEF", jpegBytes(plainPicture({60, 40}, Qt::red)));
    preview.selectionChanged(photoDir, QString("slow.NEF"));
    ASSERT_TRUE(waitUntil([&] { return !hung.empty(); }));
    EXPECT_EQ(hung, std::vector<bool>({true}));
    preview.cancel();
    ASSERT_TRUE(waitUntil([this] { return !preview.busy(); }));
    // Cancelling must take the hung state back too, so the signal comes once with true and once
    // with false.
    EXPECT_EQ(hung, std::vector<bool>({true, false}));
    EXPECT_TRUE(failures.isEmpty()) << text(failures.join('|'));
}

TEST(PreviewPicture, FitInsideKeepsTheAspectRatioAndFillsOneSide) {
    const QSize box(328, 224);
    // The long strips test the lower limit: 20000x3 at 328 wide would be 3 * 328 / 20000 = 0.05
    // high and is raised to 1. Small pictures grow to the box, so 1x1 and 10x10 both become
    // 224x224.
    const std::vector<QSize> pictures{{6000, 4000}, {4000, 6000}, {328, 224}, {100, 60},
                                      {10, 10},     {20000, 3},   {3, 20000}, {1, 1}};
    for (const QSize& picture : pictures) {
        const QSize fitted = fitInside(picture, box);
        SCOPED_TRACE(std::to_string(picture.width()) + "x" + std::to_string(picture.height()));
        EXPECT_TRUE(fitted.width() <= box.width() && fitted.height() <= box.height());
        EXPECT_TRUE(fitted.width() == box.width() || fitted.height() == box.height());
        EXPECT_GE(fitted.width(), 1);
        EXPECT_GE(fitted.height(), 1);
        // The other side is rounded to the nearest pixel, and is never less than one.
        const double exactHeight = double(fitted.width()) * picture.height() / picture.width();
        const double exactWidth = double(fitted.height()) * picture.width() / picture.height();
        const auto close = [](double exact, int side) {
            return std::abs(std::max(exact, 1.0) - side) <= 0.5;
        };
        // One match is enough, since only one side was rounded and the other is the box's own. For
        // 20000x3, fitted to 328x1, the height matches its minimum of 1, while the width worked
        // back from it would be about 6667.
        EXPECT_TRUE(close(exactHeight, fitted.height()) || close(exactWidth, fitted.width()));
    }
    // A picture without width has no aspect ratio to keep, so the result is empty and not a size
    // of at least one pixel.
    EXPECT_TRUE(fitInside({0, 10}, box).isEmpty());
}

TEST(PreviewPicture, ScaledDecodeLooksLikeAFullDecodeScaledToTheBox) {
    QTemporaryDir dir;
    const QSize box(328, 224);
    // The first three sizes are larger than the box and are scaled down; 164x112 is exactly half
    // of it and is doubled to 328x224.
    for (const QSize size :
         {QSize(2400, 1600), QSize(1200, 1800), QSize(700, 500), QSize(164, 112)}) {
        SCOPED_TRACE(std::to_string(size.width()));
        const QString path = dir.path() + "/p.jpg";
        writeFile(path, jpegBytes(detailedPicture(size)));
        const QImage full(path);
        ASSERT_FALSE(full.isNull());
        const QSize fitted = fitInside(size, box);
        // fitted already has the right ratio, rounded to whole pixels. Keeping the aspect ratio
        // again could give a side one pixel shorter and make the sizes differ.
        const QImage reference =
            full.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

        const QImage shown = readPictureToFit(path, box);

        EXPECT_EQ(shown.size(), fitted);
        // Decoding at a reduced scale does not give the same pixels as scaling a full decode, so a
        // small mean difference is allowed.
        EXPECT_LT(meanDifference(shown, reference), 1.5);
    }
}

TEST(PreviewPicture, EmptyFileGivesAnEmptyPictureAndOtherFailuresAMessage) {
    QTemporaryDir dir;
    const QString empty = dir.path() + "/empty.jpg";
    writeFile(empty, "");
    // An empty file is what dcraw leaves when a photo has no preview, so it gives a null picture
    // instead of an exception.
    EXPECT_TRUE(readPictureToFit(empty, {328, 224}).isNull());

    const QString missing = dir.path() + "/missing.jpg";
    try {
        readPictureToFit(missing, {328, 224});
        // Reached only when the call returns normally; without it a missing exception would pass
        // unnoticed.
        ADD_FAILURE() << "no failure reported";
    } catch (const std::runtime_error& error) {
        // The whole text is compared, with the path in quotes and the system's reason after it.
        EXPECT_EQ(message(error), "Unable to open file \"" + missing.toStdString() +
                                      "\": No such file or directory");
    }

    const QString garbage = dir.path() + "/garbage.jpg";
    // 2000 equal bytes are content that no reader takes. Unlike the empty file, this must throw.
    writeFile(garbage, QByteArray(2000, 'z'));
    EXPECT_THROW(readPictureToFit(garbage, {328, 224}), std::runtime_error);
}

TEST(ExifReadoutGrid, TitlesAndEmptyValuesWhileTheReadoutIsClosed) {
    // Nothing is loaded into the dataset, so the grid has to supply its titles by itself. The grid
    // works on this dataset, which is therefore declared first and destroyed last.
    CsvDataset exif("exif", PhotoPreview::readoutSettings());
    ExifGridModel grid(exif);

    EXPECT_EQ(grid.rowCount(), kRowTitles.size());
    EXPECT_EQ(grid.columnCount(), 2);
    EXPECT_EQ(grid.headerData(0, Qt::Horizontal).toString(), "Exif");
    EXPECT_EQ(grid.headerData(1, Qt::Horizontal).toString(), "Value");
    for (int row = 0; row < grid.rowCount(); ++row) {
        EXPECT_EQ(grid.data(grid.index(row, 0)).toString(), kRowTitles[row]);
        EXPECT_EQ(grid.data(grid.index(row, 1)).toString(), QString());
        // -1 means that the row is linked to no column, as there are no columns while the readout
        // is closed.
        EXPECT_EQ(grid.linkedColumn(row), -1);
        EXPECT_FALSE(grid.flags(grid.index(row, 1)) & Qt::ItemIsEditable);
    }
}

TEST(ExifReadoutGrid, ClosingTheReadoutEmptiesTheValuesAndTellsTheView) {
    QTemporaryDir dir;
    const QString file = dir.path() + "/readout.mdat";
    writeFile(file, "SourceFile,Make\n/p.jpg,Olympus\n");
    CsvDataset exif("exif", PhotoPreview::readoutSettings());
    ExifGridModel grid(exif);
    EmitCounter updates(&grid, &ExifGridModel::dataChanged);

    exif.loadFromCsvFile(file);
    // Row 0 is "Produttore", which takes its value from the Make column.
    ASSERT_EQ(grid.value(0), "Olympus");
    // How often the grid reports a change is left open; what matters is that a view hears of it at
    // least once.
    ASSERT_GE(updates.count(), 1);
    // Cleared so that the last check counts only what close() causes and not the updates from
    // loading.
    updates.clear();

    exif.close();
    EXPECT_EQ(grid.value(0), QString());
    EXPECT_EQ(grid.linkedColumn(0), -1);
    EXPECT_GE(updates.count(), 1);
}
