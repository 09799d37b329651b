// Walking a folder in the window with the real tools: each selection shows its photo and its
// readout, and the exiftool that serves the readouts ends with the window.
#include <QAbstractItemModel>
#include <QImage>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/picturebox.h"
#include "app/tform1.h"
#include "fakedialogs.h"
#include "support/testsupport.h"
#include "tools/toolrunner.h"

namespace {

TEST(Browsing, WalkingWithTheArrowKeysShowsEachPhotoAndClosingEndsTheReadoutExiftool) {
    QTemporaryDir toolDir, photoDir;
    ASSERT_TRUE(toolDir.isValid() && photoDir.isValid());
    testsupport::writeFile(toolDir.filePath("Lentara_empty.csv"),
                           "Lens,Fnumber,MaxAperture,Focal,Focal35,Serial\n");
    const int count = 20;
    for (int i = 0; i < count; ++i) {
        QImage photo(60, 40, QImage::Format_RGB32);
        photo.fill(QColor::fromHsv(9 + i * 18, 220, 220));
        ASSERT_TRUE(photo.save(photoDir.filePath(QString("p%1.jpg").arg(i, 2, 10, QChar('0')))));
    }
    QProcess exiftool;
    exiftool.start(testsupport::stageDir() + "/exiftool",
                   {"-q", "-overwrite_original", "-Make<BaseName", photoDir.path()});
    ASSERT_TRUE(exiftool.waitForFinished(-1));
    ASSERT_EQ(exiftool.exitCode(), 0);

    FakeDialogs dialogs;
    ToolRunner runner(testsupport::stageDir() + "/");
    TForm1 form(dialogs, toolDir.path() + "/", runner, [] {});
    form.show();
    dialogs.files = {photoDir.path()};
    QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
    ASSERT_EQ(form.clb1->model()->rowCount(), count);
    EXPECT_EQ(form.readoutProcessId(), 0);  // started on first need

    form.clb1->setFocus();
    QTest::keyClick(form.clb1, Qt::Key_Home);
    const qint64 readout = form.readoutProcessId();
    EXPECT_NE(readout, 0);
    for (int row = 0; row < count; ++row) {
        SCOPED_TRACE(row);
        if (row > 0) QTest::keyClick(form.clb1, Qt::Key_Down);
        ASSERT_EQ(form.clb1->currentIndex().row(), row);
        const QString make = form.RxDBVerticalGrid1->model()->index(0, 1).data().toString();
        EXPECT_EQ(make, QString("p%1").arg(row, 2, 10, QChar('0')));
        const QImage shown = form.Image1->picture();
        ASSERT_FALSE(shown.isNull());
        const QColor centre = shown.pixelColor(shown.width() / 2, shown.height() / 2);
        EXPECT_NEAR(centre.hsvHue(), 9 + row * 18, 4);
    }
    EXPECT_EQ(form.readoutProcessId(), readout);  // one exiftool served the whole walk
    EXPECT_EQ(dialogs.count("error"), 0);

    QTest::mouseClick(form.BitBtn2, Qt::LeftButton);  // "Esci"
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(testsupport::processEnded(readout));
    EXPECT_EQ(form.readoutProcessId(), 0);
}

}  // namespace
