// Walking a folder in the window with the real tools: each selection shows its photo and its
// readout, and the exiftool that serves the readouts ends with the window.
#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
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
#include "windowfixture.h"

namespace {

// The window with the real tools on an empty catalogue, and a folder of photos p00.jpg, p01.jpg,
// ... each of its own hue, with its name as its Make.
struct Browsing : WindowFixture {
    static constexpr int count = 20;

    void SetUp() override {
        WindowFixture::SetUp();
        testsupport::writeFile(toolDir.filePath("Lentara_empty.csv"), testsupport::catalogueHeader);
        for (int i = 0; i < count; ++i) {
            QImage photo(60, 40, QImage::Format_RGB32);
            photo.fill(QColor::fromHsv(hue(i), 220, 220));
            ASSERT_TRUE(photo.save(photoDir.filePath(name(i))));
        }
        QProcess exiftool;
        exiftool.start(testsupport::stageDir() + "/exiftool",
                       {"-q", "-overwrite_original", "-Make<BaseName", photoDir.path()});
        ASSERT_TRUE(exiftool.waitForFinished(-1));
        ASSERT_EQ(exiftool.exitCode(), 0);
        startWithRealTools();
        form->show();
        chooseFolder();
    }
    static int hue(int row) { return 9 + row * 18; }
    static QString name(int row) { return QString("p%1.jpg").arg(row, 2, 10, QChar('0')); }
};

// The Make row of the readout and the hue at the centre of the shown picture.
QString shownMake(const TForm1& form) {
    return form.RxDBVerticalGrid1->model()->index(0, 1).data().toString();
}
int shownHue(const TForm1& form) {
    const QImage shown = form.Image1->picture();
    return shown.isNull() ? -1 : shown.pixelColor(shown.width() / 2, shown.height() / 2).hsvHue();
}

TEST_F(Browsing, WalkingWithTheArrowKeysShowsEachPhotoAndClosingEndsTheReadoutExiftool) {
    ASSERT_EQ(form->clb1->model()->rowCount(), count);
    EXPECT_EQ(form->readoutProcessId(), 0);  // started on first need

    form->clb1->setFocus();
    QTest::keyClick(form->clb1, Qt::Key_Home);
    const qint64 readout = form->readoutProcessId();
    EXPECT_NE(readout, 0);
    for (int row = 0; row < count; ++row) {
        SCOPED_TRACE(row);
        if (row > 0) QTest::keyClick(form->clb1, Qt::Key_Down);
        ASSERT_EQ(form->clb1->currentIndex().row(), row);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form->previewBusy(); }, 30000));
        EXPECT_EQ(shownMake(*form), QString("p%1").arg(row, 2, 10, QChar('0')));
        EXPECT_NEAR(shownHue(*form), hue(row), 4);
    }
    EXPECT_EQ(form->readoutProcessId(), readout);  // one exiftool served the whole walk
    EXPECT_EQ(dialogs.count("error"), 0);

    QTest::mouseClick(form->BitBtn2, Qt::LeftButton);  // "Esci"
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(testsupport::processEnded(readout));
    EXPECT_EQ(form->readoutProcessId(), 0);
}

// Keys pressed faster than the readouts run are all taken, in order, and the walk ends on the last
// photo's own picture and readout, never a stale one.
TEST_F(Browsing, KeysPressedFasterThanTheReadoutsEndOnTheLastPhoto) {
    const int last = count - 1;
    form->clb1->setFocus();
    // Every key is queued before the first one is handled, so all but the first arrive while a
    // readout runs.
    const auto post = [&](Qt::Key key) {
        QCoreApplication::postEvent(form->clb1,
                                    new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
        QCoreApplication::postEvent(form->clb1,
                                    new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
    };
    post(Qt::Key_Home);
    for (int row = 1; row <= last; ++row) post(Qt::Key_Down);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !form->previewBusy() && form->clb1->currentIndex().row() == last; }, 60000));
    EXPECT_EQ(form->clb1->currentIndex().row(), last);
    EXPECT_EQ(shownMake(*form), QString("p%1").arg(last));
    EXPECT_NEAR(shownHue(*form), hue(last), 4);
    EXPECT_FALSE(form->previewBusy());
    EXPECT_EQ(dialogs.count("error"), 0);
}

}  // namespace
