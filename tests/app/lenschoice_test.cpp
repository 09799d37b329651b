// The window's lens choice, lens entries and folder choice, driven as a user drives them: the
// lens written is the one chosen, a change typed into an open entry can always be left, and every
// folder choice reads the folder as it is now.

#include <memory>
#include <optional>

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/dbedit.h"
#include "app/dblookupcombobox.h"
#include "app/tform1.h"
#include "fakedialogs.h"
#include "support/testsupport.h"
#include "tools/toolrunner.h"
#include "windowfixture.h"

namespace {

const QString kPendingRefusal =
    "Confermare o annullare prima l'obiettivo in corso di inserimento o modifica: nessuna foto è "
    "stata aggiornata.";

// The window on a catalogue of its own, with the staged tools, shown and active so that keys and
// clicks behave as for a user; a photo folder beside it.
struct LensChoice : WindowFixture {
    void start(const QByteArray& lensLines) {
        testsupport::writeCatalogue(toolDir.path() + "/", lensLines);
        startWithRealTools();
        ASSERT_NO_FATAL_FAILURE(showActive());
    }
    void TearDown() override {
        EXPECT_EQ(dialogs.count("error"), 0);
        WindowFixture::TearDown();
    }
    // The selector's list opened with Alt+Down, moved by `steps` lines, and the entry taken with
    // Return.
    void chooseLensByKeyboard(int steps) {
        QTest::keyClick(form->dbl1, Qt::Key_Down, Qt::AltModifier);
        QAbstractItemView* view = form->dbl1->view();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
        for (int i = 0; i < qAbs(steps); ++i)
            QTest::keyClick(view, steps < 0 ? Qt::Key_Up : Qt::Key_Down);
        QTest::keyClick(view, Qt::Key_Return);
        ASSERT_FALSE(view->isVisible());
    }
};

// Two lenses of one description: the second one chosen is the one shown, selected, and written
// into the photo by the real exiftool.
TEST_F(LensChoice, TheLensWrittenIsTheRecordChosen) {
    start("Same,1.4,1.4,50,75,S1\nSame,2.8,2.8,85,128,S2\n");
    QImage picture(32, 32, QImage::Format_RGB32);
    picture.fill(Qt::green);
    const QString photo = photoDir.filePath("a.jpg");
    ASSERT_TRUE(picture.save(photo, "JPEG"));
    ASSERT_EQ(form->dbl1->count(), 2);  // both listed

    chooseLensByKeyboard(-1);  // the first
    EXPECT_EQ(form->DBEdit2->text(), "S1");
    chooseLensByKeyboard(+1);  // then the second
    EXPECT_EQ(form->dbl1->currentIndex(), 1);
    EXPECT_EQ(form->list.recNo(), 1);
    EXPECT_EQ(form->DBEdit2->text(), "S2");
    EXPECT_EQ(form->DBEdit3->text(), "2.8");
    EXPECT_EQ(form->DBEdit6->text(), "85");
    EXPECT_EQ(form->DBEdit5->text(), "128");

    chooseFolder(photoDir.path());
    tick(0);
    ASSERT_TRUE(form->BitBtn3->isEnabled());
    dialogs.confirmAnswers = {Dialogs::Yes};
    QTest::mouseClick(form->BitBtn3, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->updateRunning(); }, 60000));
    ASSERT_EQ(dialogs.texts("message").value(dialogs.count("message") - 1), "Operazione conclusa.");

    QProcess read;
    read.start(
        testsupport::stageDir() + "/exiftool",
        {"-s3", "-FNumber", "-FocalLength", "-FocalLengthIn35mmFormat", "-LensModel", photo});
    ASSERT_TRUE(read.waitForFinished(60000));
    EXPECT_EQ(QString::fromUtf8(read.readAllStandardOutput()), "2.8\n85.0 mm\n128 mm\nSame\n");
}

// "Modifica Obiettivo", "Annulla", then a serial typed into the entry left open: the change can be
// confirmed or cancelled, Escape undoes it, and the update run's refusal names only what can be
// done. Each way out leaves nothing pending and the update button back.
TEST_F(LensChoice, ATypedChangeCanAlwaysBeLeft) {
    enum class Out { Escape, Annulla, Conferma };
    const struct {
        const char* what;
        Out out;
        const char* stored;  // the serial kept
        const char* message;
    } cases[] = {
        {"Escape", Out::Escape, "S1", nullptr},
        {"Annulla", Out::Annulla, "S1", "Operazione annullata"},
        {"Conferma", Out::Conferma, "S19", "Obiettivo aggiornato"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs = FakeDialogs();
        start("Only,1.4,1.4,50,75,S1\n");
        testsupport::writeFile(photoDir.filePath("a.jpg"), "x");
        chooseFolder(photoDir.path());
        tick(0);
        ASSERT_TRUE(form->BitBtn3->isEnabled());
        QTest::mouseClick(form->Button9, Qt::LeftButton);   // "Modifica Obiettivo"
        QTest::mouseClick(form->Button10, Qt::LeftButton);  // "Annulla"
        ASSERT_TRUE(form->DBEdit2->isEnabled());
        ASSERT_FALSE(form->Button5->isEnabled());

        QTest::keyClicks(form->DBEdit2, "9");
        EXPECT_EQ(form->DBEdit2->text(), "S19");
        EXPECT_TRUE(form->list.pending());
        EXPECT_FALSE(form->BitBtn3->isEnabled());
        EXPECT_TRUE(form->Button5->isEnabled());
        EXPECT_TRUE(form->Button10->isEnabled());
        form->BitBtn3Click();  // run anyway: refused, with a way that is open
        EXPECT_EQ(dialogs.texts("message").last(), kPendingRefusal);

        const int messages = dialogs.count("message");
        switch (c.out) {
            case Out::Escape:
                QTest::keyClick(form->DBEdit2, Qt::Key_Escape);
                break;
            case Out::Annulla:
                QTest::mouseClick(form->Button10, Qt::LeftButton);
                break;
            case Out::Conferma:
                QTest::mouseClick(form->Button5, Qt::LeftButton);
                break;
        }
        if (c.message) {
            EXPECT_EQ(dialogs.texts("message").value(messages), c.message);
        } else {
            EXPECT_EQ(dialogs.count("message"), messages);
        }
        EXPECT_FALSE(form->list.pending());
        EXPECT_EQ(form->DBEdit2->text(), c.stored);
        EXPECT_EQ(form->list.record(0)[5], QString::fromLatin1(c.stored));
        EXPECT_FALSE(form->Button5->isEnabled());
        EXPECT_FALSE(form->Button10->isEnabled());
        EXPECT_TRUE(form->Button9->isEnabled());
        EXPECT_TRUE(form->BitBtn3->isEnabled());
        form.reset();
    }
}

// Every answer of the folder dialog reads the folder again, the same folder included; a cancelled
// dialog changes nothing.
TEST_F(LensChoice, EveryFolderChoiceReadsTheFolder) {
    start("Only,1.4\n");
    const QString folder = photoDir.filePath("roll");
    ASSERT_TRUE(QDir().mkpath(folder));
    testsupport::writeFile(folder + "/a.jpg", "x");
    chooseFolder(folder);
    EXPECT_EQ(photoNames(), QStringList({"a.jpg"}));

    testsupport::writeFile(folder + "/b.NEF", "x");
    chooseFolder(std::nullopt);
    EXPECT_EQ(photoNames(), QStringList({"a.jpg"}));
    chooseFolder(folder);
    EXPECT_EQ(photoNames(), QStringList({"a.jpg", "b.NEF"}));

    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(folder));
    testsupport::writeFile(folder + "/c.TIF", "x");
    chooseFolder(folder);
    EXPECT_EQ(photoNames(), QStringList({"c.TIF"}));
    EXPECT_EQ(form->FLB1.directory(), folder);
}

}  // namespace
