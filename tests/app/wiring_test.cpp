#include <functional>
#include <memory>
#include <vector>

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/dbedit.h"
#include "app/dblookupcombobox.h"
#include "app/picturebox.h"
#include "app/tform1.h"
#include "fakedialogs.h"
#include "formats/jsonreader.h"
#include "support/testsupport.h"
#include "tools/toolrunner.h"
#include "windowfixture.h"

namespace {

using testsupport::catalogueHeader;
// An exiftool that hangs over the photos; asked to read them back (once it was stopped), it
// reads nothing.
const QByteArray hungExiftool =
    "case \" $* \" in *\" -overwrite_original_in_place \"*) ;; *) echo '[]'; exit 0 ;; esac\n"
    "exec sleep 600\n";
const QByteArray twoLenses = catalogueHeader +
                             "Manual 50mm f/1.4,1.4,1.4,50,75,104233\n"
                             "Wide 28,3.5,2.8,28,42,\n";

// The window on a catalogue of two lenses, with its tools in a folder of fakes (or the staged
// real ones) and a photo folder holding a.jpg, b.NEF and notes.txt. Each test has a temporary
// folder of its own for the capture files, so tests run side by side never share them.
struct Wiring : WindowFixture {
    void SetUp() override {
        WindowFixture::SetUp();
        testsupport::writeFile(toolDir.filePath("Lentara.csv"), twoLenses);
        testsupport::writeFile(toolDir.filePath("Lentara_empty.csv"), catalogueHeader);
        QImage photo(64, 32, QImage::Format_RGB32);
        photo.fill(Qt::red);
        ASSERT_TRUE(photo.save(photoDir.filePath("a.jpg"), "JPEG"));
        testsupport::writeFile(photoDir.filePath("b.NEF"), "not really raw");
        testsupport::writeFile(photoDir.filePath("notes.txt"), "x");
    }
    void start(const QString& tools) {
        startWindow(tools);
        ASSERT_TRUE(dialogs.shown.empty());
    }
    void startWithFakes() { start(toolDir.path() + "/"); }

    // The window shown, a photo ticked, Wide 28 current and being changed (a serial typed):
    // "Aggiorna Metadati" stays off while the change is pending.
    void startChangingWithTickedPhoto() {
        dialogs = FakeDialogs();
        startWithFakes();
        showActive();
        chooseFolder();
        tick(0, true);
        ASSERT_EQ(form->dbl1->currentIndex(), 1);
        ASSERT_TRUE(form->BitBtn3->isEnabled());
        QTest::mouseClick(form->Button9, Qt::LeftButton);  // "Modifica Obiettivo"
        QTest::keyClicks(form->DBEdit2, "W9");
        ASSERT_TRUE(form->list.pending());
        ASSERT_FALSE(form->BitBtn3->isEnabled());
    }
    QString gridValue(int row) const {
        auto* model = form->RxDBVerticalGrid1->model();
        return model->index(row, 1).data().toString();
    }
};

TEST_F(Wiring, ANewLensTypedIntoTheEntriesIsConfirmedAndListed) {
    startWithFakes();
    QTest::mouseClick(form->Button6, Qt::LeftButton);
    EXPECT_TRUE(form->DBEdit1->isEnabled());
    EXPECT_TRUE(form->DBEdit6->isEnabled());
    EXPECT_FALSE(form->Button6->isEnabled());
    EXPECT_TRUE(form->Button5->isEnabled());
    EXPECT_EQ(form->acti(), "new");
    EXPECT_TRUE(form->DBEdit1->text().isEmpty());
    EXPECT_EQ(form->dbl1->currentIndex(), -1);

    QTest::keyClicks(form->DBEdit1, "Tele 135");
    QTest::keyClick(form->DBEdit1, Qt::Key_Return);
    QTest::keyClicks(form->DBEdit2, "S-77");
    QTest::mouseClick(form->Button5, Qt::LeftButton);

    EXPECT_EQ(dialogs.texts("message"), QStringList{"Obiettivo Inserito"});
    ASSERT_EQ(form->list.recordCount(), 3);
    EXPECT_EQ(form->list.asString("Lens"), "Tele 135");
    EXPECT_EQ(form->list.asString("Serial"), "S-77");
    EXPECT_EQ(form->dbl1->count(), 3);
    EXPECT_EQ(form->dbl1->currentText(), "Tele 135");
    EXPECT_FALSE(form->DBEdit1->isEnabled());
    EXPECT_FALSE(form->Button5->isEnabled());
    EXPECT_TRUE(form->Button6->isEnabled());
}

TEST_F(Wiring, EscapeInAnEntryBringsTheRecordsValueBack) {
    startWithFakes();
    QTest::mouseClick(form->Button9, Qt::LeftButton);  // "Modifica Obiettivo"
    EXPECT_FALSE(form->DBEdit1->isEnabled());
    EXPECT_TRUE(form->DBEdit2->isEnabled());
    QTest::keyClicks(form->DBEdit3, "9");
    EXPECT_EQ(form->DBEdit3->text(), "3.59");
    QTest::keyClick(form->DBEdit3, Qt::Key_Escape);
    EXPECT_EQ(form->DBEdit3->text(), "3.5");
}

// The selector's list opened by a click on its arrow or by Alt+Down, as a user opens it.
QAbstractItemView* openList(DBLookupComboBox* combo, bool byMouse) {
    if (byMouse) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = true;
        const QRect arrow = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                           QStyle::SC_ComboBoxArrow, combo);
        QTest::mouseClick(combo, Qt::LeftButton, {}, arrow.center());
    } else {
        QTest::keyClick(combo, Qt::Key_Down, Qt::AltModifier);
    }
    QAbstractItemView* view = combo->view();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view->window()));
    return view;
}

TEST_F(Wiring, ChoosingALensInTheListMakesItCurrent) {
    for (const bool byMouse : {true, false}) {
        SCOPED_TRACE(byMouse ? "mouse" : "keyboard");
        startChangingWithTickedPhoto();

        QAbstractItemView* view = openList(form->dbl1, byMouse);
        if (byMouse) {
            const QPoint first = view->visualRect(view->model()->index(0, 0)).center();
            QTest::mouseMove(view->viewport(), first);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, first);
        } else {
            QTest::keyClick(view, Qt::Key_Up);
            QTest::keyClick(view, Qt::Key_Return);
        }
        EXPECT_FALSE(view->isVisible());
        EXPECT_EQ(form->list.recNo(), 0);
        EXPECT_EQ(form->DBEdit1->text(), "Manual 50mm f/1.4");
        EXPECT_EQ(form->DBEdit6->text(), "50");
        EXPECT_EQ(form->dbl1->currentIndex(), 0);
        EXPECT_EQ(form->dbl1->currentText(), "Manual 50mm f/1.4");
        // The pending change was settled, and the button rule applied.
        EXPECT_FALSE(form->list.pending());
        EXPECT_EQ(form->list.record(1)[5], QStringLiteral("W9"));
        EXPECT_TRUE(form->BitBtn3->isEnabled());
        EXPECT_EQ(dialogs.count("error"), 0);
    }
}

// Typing into the selector's text field chooses nothing, however the typing ends: the current
// lens stays, the pending change stays pending, and the selector shows the current lens again.
TEST_F(Wiring, TextTypedIntoTheSelectorChoosesNoLens) {
    const struct {
        const char* what;
        const char* typed;
        Qt::Key end;            // Qt::Key_unknown: a click into another entry
        const char* completed;  // what the field offers before the end, when checked
    } cases[] = {
        {"completed prefix, Tab", "M", Qt::Key_Tab, "Manual 50mm f/1.4"},
        {"completed prefix, Return", "M", Qt::Key_Return, "Manual 50mm f/1.4"},
        {"completed prefix, click elsewhere", "M", Qt::Key_unknown, "Manual 50mm f/1.4"},
        {"an entry's exact text, Return", "Manual 50mm f/1.4", Qt::Key_Return, nullptr},
        {"an entry's exact text, Tab", "Manual 50mm f/1.4", Qt::Key_Tab, nullptr},
        {"no entry's text, Return", "zz", Qt::Key_Return, nullptr},
    };
    for (const auto& c : cases) {
        for (const bool toLineEdit : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (toLineEdit ? ", line edit" : ", combo"));
            startChangingWithTickedPhoto();

            QWidget* target = toLineEdit ? static_cast<QWidget*>(form->dbl1->lineEdit())
                                         : static_cast<QWidget*>(form->dbl1);
            QTest::mouseClick(form->dbl1->lineEdit(), Qt::LeftButton);
            ASSERT_TRUE(form->dbl1->hasFocus());
            form->dbl1->lineEdit()->selectAll();
            QTest::keyClicks(target, c.typed);
            if (c.completed) {
                EXPECT_EQ(form->dbl1->lineEdit()->text(), c.completed);
            }
            if (c.end == Qt::Key_unknown)
                QTest::mouseClick(form->Edit1, Qt::LeftButton);
            else
                QTest::keyClick(target, c.end);

            EXPECT_EQ(form->list.recNo(), 1);
            EXPECT_TRUE(form->list.pending());
            EXPECT_FALSE(form->BitBtn3->isEnabled());
            EXPECT_EQ(form->DBEdit1->text(), "Wide 28");
            EXPECT_EQ(form->dbl1->currentIndex(), 1);
            EXPECT_EQ(form->dbl1->lineEdit()->text(), "Wide 28");
            EXPECT_EQ(dialogs.count("error"), 0);
        }
    }
}

// Up and Down on the closed selector move through the lenses as a combo box does: each is a
// choice, as in the open list, which settles the pending change.
TEST_F(Wiring, UpAndDownOnTheClosedSelectorMoveThroughTheLenses) {
    for (const bool toLineEdit : {true, false}) {
        SCOPED_TRACE(toLineEdit ? "line edit" : "combo");
        startChangingWithTickedPhoto();
        QWidget* target = toLineEdit ? static_cast<QWidget*>(form->dbl1->lineEdit())
                                     : static_cast<QWidget*>(form->dbl1);
        QTest::mouseClick(form->dbl1->lineEdit(), Qt::LeftButton);
        QTest::keyClick(target, Qt::Key_Up);
        EXPECT_EQ(form->list.recNo(), 0);
        EXPECT_FALSE(form->list.pending());
        EXPECT_EQ(form->list.record(1)[5], QStringLiteral("W9"));
        EXPECT_EQ(form->DBEdit1->text(), "Manual 50mm f/1.4");
        EXPECT_EQ(form->dbl1->lineEdit()->text(), "Manual 50mm f/1.4");
        QTest::keyClick(target, Qt::Key_Down);
        EXPECT_EQ(form->list.recNo(), 1);
        EXPECT_EQ(form->DBEdit1->text(), "Wide 28");
        EXPECT_TRUE(form->BitBtn3->isEnabled());
        EXPECT_EQ(dialogs.count("error"), 0);
    }
}

// Tab and Shift+Tab leave the readout grid like any other control: "Autore" is reached.
TEST_F(Wiring, TabLeavesTheReadoutGrid) {
    startWithFakes();
    showActive();
    form->RxDBVerticalGrid1->setFocus();
    ASSERT_TRUE(form->RxDBVerticalGrid1->hasFocus());
    QTest::keyClick(form->RxDBVerticalGrid1, Qt::Key_Tab);
    EXPECT_FALSE(form->RxDBVerticalGrid1->hasFocus());
    for (int i = 0; i < 40 && !form->aut->hasFocus(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(form->aut->hasFocus());
}

TEST_F(Wiring, AFailingHandlerReachesTheErrorDialog) {
    startWithFakes();
    QTest::mouseClick(form->Button8, Qt::LeftButton);
    QTest::mouseClick(form->Button8, Qt::LeftButton);
    EXPECT_EQ(form->list.recordCount(), 0);
    EXPECT_EQ(form->dbl1->count(), 0);
    QTest::mouseClick(form->Button8, Qt::LeftButton);
    ASSERT_EQ(dialogs.count("error"), 1);
    EXPECT_TRUE(dialogs.shown.back().text.startsWith("list : The dataset is empty.\n\n"))
        << dialogs.shown.back().text.toStdString();
}

TEST_F(Wiring, TheFolderScanListsThePhotosAndTicksAreCounted) {
    testsupport::writeFakeTool(toolDir.path(), "exiftool", "echo SourceFile\n");
    startWithFakes();
    chooseFolder();
    EXPECT_EQ(dialogs.texts("folder"), QStringList{""});
    EXPECT_EQ(photoNames(), (QStringList{"a.jpg", "b.NEF"}));
    EXPECT_FALSE(form->BitBtn3->isEnabled());

    tick(1, true);
    EXPECT_EQ(form->Label1->text(), "Elementi selezionati: 1");
    EXPECT_EQ(form->checkedcount(), 1);
    EXPECT_TRUE(form->BitBtn3->isEnabled());  // the last lens is selected since start
    EXPECT_FALSE(form->Cmake->isEnabled());
    EXPECT_FALSE(form->Cmode->isEnabled());
    // The caption keeps all its digits in the label's width.
    EXPECT_LE(QFontMetrics(form->Label1->font()).horizontalAdvance(form->Label1->text()),
              form->Label1->width());

    tick(1, false);
    EXPECT_EQ(form->Label1->text(), "Elementi selezionati: 0");
    EXPECT_FALSE(form->BitBtn3->isEnabled());

    // The space bar ticks the selected photo, as a click on its box does.
    form->show();
    form->clb1->setFocus();
    form->clb1->setCurrentIndex(photos()->index(0, 0));
    QTest::keyClick(form->clb1, Qt::Key_Space);
    EXPECT_TRUE(ticked(0));
    EXPECT_EQ(form->Label1->text(), "Elementi selezionati: 1");

    // Choosing again opens in the folder that holds the last choice, proposing that one; a
    // cancel keeps the list.
    tick(0, true);
    dialogs.files = {std::nullopt};
    QTest::mouseClick(form->BitBtn1, Qt::LeftButton);
    EXPECT_EQ(dialogs.texts("folder").back(), QFileInfo(photoDir.path()).path());
    EXPECT_EQ(dialogs.proposedFolders.back(), photoDir.path());
    EXPECT_EQ(photoNames(), (QStringList{"a.jpg", "b.NEF"}));
    EXPECT_TRUE(ticked(0));
    EXPECT_EQ(dialogs.count("error"), 0);
}

TEST_F(Wiring, AnUpdateRunAsksRunsExiftoolAndResets) {
    testsupport::writeFakeTool(
        toolDir.path(), "exiftool",
        testsupport::accountOfWrites() +
            "for a in \"$@\"; do case \"$a\" in /*.jpg) account \"$a\" ;; esac; "
            "done\necho '    1 image files updated'\nexit 0\n");
    startWithFakes();
    chooseFolder();
    tick(0, true);
    form->aut->setChecked(true);
    form->Edit1->setText("Ada Rossi");

    dialogs.confirmAnswers = {Dialogs::No};
    runUpdate();
    EXPECT_EQ(dialogs.texts("confirm"), QStringList{"1 foto saranno aggiornate. Confermi?"});
    EXPECT_EQ(dialogs.shown.back().text, "Operazione annullata.");
    EXPECT_EQ(testsupport::recordedRuns(toolDir.path(), "exiftool"), 0);
    EXPECT_TRUE(ticked(0));
    EXPECT_TRUE(form->BitBtn3->isEnabled());

    select(0);  // a selected photo is shown until the run ends
    waitForPreview();
    dialogs.confirmAnswers = {Dialogs::Yes};
    runUpdate();
    EXPECT_EQ(dialogs.count("error"), 0) << dialogs.shown.back().text.toStdString();
    EXPECT_EQ(dialogs.shown.back().text, "Operazione conclusa.");
    const QStringList arguments = testsupport::recordedArguments(toolDir.path(), "exiftool");
    EXPECT_TRUE(arguments.contains("-LensModel=Wide 28"));
    EXPECT_TRUE(arguments.contains("-FocalLength=28"));
    EXPECT_TRUE(arguments.contains("-Artist=Ada Rossi"));
    EXPECT_EQ(arguments.back(), photoDir.path() + "/a.jpg");
    EXPECT_FALSE(ticked(0));
    EXPECT_EQ(form->checkedcount(), 0);
    EXPECT_FALSE(form->BitBtn3->isEnabled());
    EXPECT_TRUE(form->clb1->selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(form->Image1->picture(), form->img_def);
    EXPECT_EQ(form->Label1->text(), "Elementi selezionati: 1");  // as before the run
}

// During an update run the window takes no input: a click on a button, a tick box or a key
// changes nothing, then or later; the progress dialog's "Interrompi" stops the hung exiftool.
TEST_F(Wiring, DuringAnUpdateRunTheWindowTakesNoInputAndInterrompiStopsIt) {
    testsupport::writeFakeTool(toolDir.path(), "exiftool", hungExiftool);
    startWithFakes();
    showActive();
    chooseFolder();
    tick(0, true);
    form->clb1->setFocus();

    bool busyCursor = false, stopHadFocus = false, stillUp = false;
    QString stopping;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* stop = form->findChild<QProgressDialog*>("updateProgressDialog");
        if (!stop || !stop->isVisible()) return;
        poll.stop();
        stopHadFocus = QTest::qWaitFor([stop] { return stop->isActiveWindow(); }, 5000);
        // Real input through the window system: a click on "Nuovo Obiettivo", a click on the
        // second photo's tick box, Space on the list.
        QTest::mouseClick(form->Button6, Qt::LeftButton);
        const QRect row = form->clb1->visualRect(photos()->index(1, 0));
        QTest::mouseClick(form->clb1->viewport(), Qt::LeftButton, {},
                          QPoint(row.left() + 8, row.center().y()));
        QTest::keyClick(form->windowHandle(), Qt::Key_Space);
        busyCursor = QApplication::overrideCursor() == nullptr ||
                     QApplication::overrideCursor()->shape() != Qt::BusyCursor;
        auto* stopButton = stop->findChild<QPushButton*>();
        ASSERT_NE(stopButton, nullptr);
        EXPECT_EQ(stopButton->text(), "Interrompi");
        QTest::mouseClick(stopButton, Qt::LeftButton);
        // The dialog stays, says so, and still offers "Interrompi" should the stop hang.
        stillUp = stop->isVisible() && stopButton->isVisible() && stopButton->isEnabled();
        stopping = stop->labelText();
    });
    poll.start();
    dialogs.confirmAnswers = {Dialogs::Yes};
    runUpdate();

    EXPECT_TRUE(stopHadFocus);
    EXPECT_TRUE(stillUp);
    EXPECT_EQ(stopping, "Interruzione in corso...");
    (void)busyCursor;
    EXPECT_EQ(dialogs.count("error"), 0) << dialogs.shown.front().text.toStdString();
    EXPECT_TRUE(dialogs.shown.back().text.startsWith("1 foto su 1 non è stata aggiornata"))
        << dialogs.shown.back().text.toStdString();
    EXPECT_TRUE(ticked(0));
    EXPECT_EQ(form->checkedcount(), 1);
    EXPECT_TRUE(form->BitBtn3->isEnabled());
    // Nothing made during the run takes effect later either.
    QTest::qWait(200);
    EXPECT_TRUE(form->acti().isEmpty());
    EXPECT_FALSE(ticked(1));
    EXPECT_EQ(form->checkedcount(), 1);
    EXPECT_EQ(dialogs.count("open"), 0);
    EXPECT_TRUE(form->isVisible());
}

// Closing the window during an update run stops the run as "Interrompi" does, tells its outcome,
// then closes the normal way: the catalogue is written once.
TEST_F(Wiring, ClosingDuringAnUpdateRunStopsItThenCloses) {
    testsupport::writeFakeTool(toolDir.path(), "exiftool", hungExiftool);
    startWithFakes();
    showActive();
    chooseFolder();
    tick(0, true);
    QTest::mouseClick(form->Button6, Qt::LeftButton);  // a blank new lens, dropped at close
    QTest::mouseClick(form->Button10, Qt::LeftButton);
    dialogs.confirmAnswers = {Dialogs::Yes};
    QTest::mouseClick(form->BitBtn3, Qt::LeftButton);
    ASSERT_TRUE(form->updateRunning());
    const QDateTime before = QFileInfo(toolDir.filePath("Lentara.csv")).lastModified();
    EXPECT_FALSE(form->close());  // not yet: the run ends first
    EXPECT_TRUE(form->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 20000));
    EXPECT_FALSE(form->updateRunning());
    EXPECT_TRUE(dialogs.shown.back().text.startsWith("1 foto su 1 non è stata aggiornata"))
        << dialogs.shown.back().text.toStdString();
    EXPECT_EQ(testsupport::readFile(toolDir.filePath("Lentara.csv")), twoLenses);
    (void)before;
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(dialogs.count("error"), 0);
}

// A hung dcraw: the window stays live meanwhile, the stop dialog comes after its delay, and
// "Interrompi" stops that dcraw alone; a stop asked for is no failure. (That the dialog leaves
// the focus where it was shows only with a real window system: real_window_e2e.sh rawwalk.)
TEST_F(Wiring, AHungPreviewIsStoppedFromTheStopDialogWhileTheWindowStaysLive) {
    testsupport::writeFakeTool(toolDir.path(), "exiftool", "echo SourceFile\n");
    testsupport::writeFakeTool(toolDir.path(), "dcraw", "exec sleep 600\n");
    startWithFakes();
    showActive();
    chooseFolder();
    form->setStopOfferDelay(100);
    select(1);  // b.NEF: through dcraw
    ASSERT_TRUE(form->previewBusy());
    // The window takes input meanwhile: clicks on both tick boxes act at once.
    for (const int row : {0, 1}) {
        const QRect line = form->clb1->visualRect(photos()->index(row, 0));
        QTest::mouseClick(form->clb1->viewport(), Qt::LeftButton, {},
                          QPoint(line.left() + 8, line.center().y()));
        EXPECT_TRUE(ticked(row)) << row;
        EXPECT_EQ(form->checkedcount(), row + 1);
    }
    EXPECT_TRUE(form->previewBusy());
    QProgressDialog* stop = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            stop = form->findChild<QProgressDialog*>("toolStopDialog");
            return stop && stop->isVisible();
        },
        10000));
    EXPECT_EQ(stop->labelText(), "Operazione in corso, attendere...");
    auto* button = stop->findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Interrompi");
    QTest::mouseClick(button, Qt::LeftButton);
    waitForPreview();
    EXPECT_EQ(form->findChild<QProgressDialog*>("toolStopDialog"), nullptr);
    EXPECT_EQ(dialogs.count("error"), 0);
    EXPECT_TRUE(form->isEnabled());
    EXPECT_TRUE(ticked(0) && ticked(1));
}

// Three exiftool processes, each holding at its second photo: the progress dialog shows the
// three photos done, and "Interrompi" stops all three. The photos written are unticked, the
// others stay ticked and are reported as interrupted.
TEST_F(Wiring, InterruptingThreeProcessesKeepsTheUnreachedPhotosTicked) {
    testsupport::writeFakeTool(toolDir.path(), "exiftool", testsupport::progressingExiftool());
    ASSERT_TRUE(QFile::remove(photoDir.filePath("a.jpg")) &&
                QFile::remove(photoDir.filePath("b.NEF")));
    const QStringList names{"p1a.jpg", "p1b-hold.jpg", "p1c.jpg",      "p2a.jpg", "p2b-hold.jpg",
                            "p2c.jpg", "p3a.jpg",      "p3b-hold.jpg", "p3c.jpg"};
    for (const QString& name : names) testsupport::writeFile(photoDir.filePath(name), "photo");
    startWithFakes();
    form->show();
    chooseFolder();
    ASSERT_EQ(photoNames(), names);
    for (int row = 0; row < names.size(); ++row) tick(row, true);
    form->setUpdateProcesses(3);

    QString shownCount;
    int barValue = -1;
    QElapsedTimer waited;
    waited.start();
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* progress = form->findChild<QProgressDialog*>("updateProgressDialog");
        const bool counted = progress && progress->isVisible() &&
                             progress->labelText() == "Aggiornamento dei metadati: 3 di 9 foto";
        if (!counted && waited.elapsed() < 30000) return;  // past that, stop the tools anyway
        poll.stop();
        ASSERT_NE(progress, nullptr);
        shownCount = progress->labelText();
        barValue = progress->findChild<QProgressBar*>()->value();
        auto* stop = progress->findChild<QPushButton*>();
        ASSERT_NE(stop, nullptr);
        EXPECT_EQ(stop->text(), "Interrompi");
        QTest::mouseClick(stop, Qt::LeftButton);
    });
    poll.start();
    dialogs.confirmAnswers = {Dialogs::Yes};
    runUpdate();

    EXPECT_EQ(shownCount, "Aggiornamento dei metadati: 3 di 9 foto");
    EXPECT_EQ(barValue, 3);
    EXPECT_EQ(form->findChild<QProgressDialog*>("updateProgressDialog"), nullptr);
    // The three, and one read-back of the photos they had under way.
    EXPECT_EQ(testsupport::recordedRuns(toolDir.path(), "exiftool"), 4);
    EXPECT_TRUE(dialogs.shown.back().text.startsWith("6 foto su 9 non sono state aggiornate"))
        << dialogs.shown.back().text.toStdString();
    EXPECT_TRUE(dialogs.shown.back().text.contains("p1b-hold.jpg: aggiornamento interrotto"));
    for (int row = 0; row < names.size(); ++row)
        EXPECT_EQ(ticked(row), !names[row].endsWith("a.jpg")) << names[row].toStdString();
    EXPECT_EQ(form->checkedcount(), 6);
}

// A brisk keyboard user: Space and Down for every photo, typed while the readout of the photo
// selected before still runs. Every key takes effect at once, in order, and the walk ends on the
// last photo's own readout.
TEST_F(Wiring, KeysTypedWhileAReadoutRunsTakeEffectAtOnce) {
    const QString go = tempDir.filePath("go");
    testsupport::writeFakeTool(
        toolDir.path(), "exiftool",
        QByteArray("while [ ! -e '") + go.toUtf8() + "' ]; do sleep 0.02; done\necho SourceFile\n");
    ASSERT_TRUE(QFile::remove(photoDir.filePath("b.NEF")));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(
            QFile::copy(photoDir.filePath("a.jpg"), photoDir.filePath(QString("p%1.jpg").arg(i))));
    startWithFakes();
    showActive();
    chooseFolder();
    const int count = photos()->rowCount();
    ASSERT_EQ(count, 6);
    form->clb1->setFocus();
    QTest::mouseClick(form->clb1->viewport(), Qt::LeftButton, {},
                      form->clb1->visualRect(photos()->index(0, 0)).center());
    ASSERT_TRUE(form->previewBusy());
    for (int row = 0; row < count; ++row) {
        QTest::keyClick(form->windowHandle(), Qt::Key_Space);
        EXPECT_TRUE(ticked(row)) << row;
        EXPECT_EQ(form->checkedcount(), row + 1);
        QTest::keyClick(form->windowHandle(), Qt::Key_Down);
    }
    EXPECT_EQ(form->Label1->text(), "Elementi selezionati: 6");
    EXPECT_TRUE(form->previewBusy());  // all of it while the first readout still runs
    testsupport::writeFile(go, "");
    waitForPreview();
    EXPECT_EQ(form->clb1->currentIndex().row(), count - 1);
    EXPECT_EQ(testsupport::recordedArguments(toolDir.path(), "exiftool").back(),
              photoDir.path() + "/p4.jpg");
    // Only the photo where the walk stopped was read, not one per key.
    const QByteArray runs = testsupport::readFile(toolDir.filePath("exiftool.runs"));
    for (const char* skipped : {"p0.jpg", "p1.jpg", "p2.jpg", "p3.jpg"})
        EXPECT_FALSE(runs.contains(skipped)) << skipped;
    EXPECT_EQ(dialogs.count("error"), 0);
}

// Only a selected lens as the catalogue stores it is written: with a lens being entered or
// changed, or none left, "Aggiorna Metadati" is disabled, and its handler, run anyway, refuses
// without starting exiftool or changing a tick.
TEST_F(Wiring, TheUpdateRunNeedsASelectedStoredLens) {
    const QString pending =
        "Confermare o annullare prima l'obiettivo in corso di inserimento o modifica: nessuna "
        "foto è stata aggiornata.";
    const QString none = "Nessun obiettivo selezionato: nessuna foto è stata aggiornata.";
    struct Case {
        const char* label;
        std::function<void(TForm1&)> act;
        QString refusal;
    };
    const std::vector<Case> cases = {
        {"Nuovo Obiettivo", [](TForm1& f) { QTest::mouseClick(f.Button6, Qt::LeftButton); },
         pending},
        {"Modifica Obiettivo with typed text",
         [](TForm1& f) {
             QTest::mouseClick(f.Button9, Qt::LeftButton);
             QTest::keyClicks(f.DBEdit3, "11");
         },
         pending},
        {"Eliminare Lista", [](TForm1& f) { QTest::mouseClick(f.Button12, Qt::LeftButton); }, none},
        {"Cancella Obiettivo of the last lens",
         [](TForm1& f) {
             QTest::mouseClick(f.Button8, Qt::LeftButton);
             QTest::mouseClick(f.Button8, Qt::LeftButton);
         },
         none},
    };
    testsupport::writeFakeTool(toolDir.path(), "exiftool", "echo '    1 image files updated'\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        dialogs.shown.clear();
        startWithFakes();
        form->show();
        chooseFolder();
        tick(0, true);
        ASSERT_TRUE(form->BitBtn3->isEnabled());
        c.act(*form);
        EXPECT_FALSE(form->BitBtn3->isEnabled());
        form->BitBtn3Click();
        EXPECT_EQ(dialogs.texts("message").value(dialogs.count("message") - 1), c.refusal);
        EXPECT_EQ(dialogs.count("confirm"), 0);
        EXPECT_EQ(testsupport::recordedRuns(toolDir.path(), "exiftool"), 0);
        EXPECT_TRUE(ticked(0));
        EXPECT_FALSE(ticked(1));
        EXPECT_EQ(form->checkedcount(), 1);
        form.reset();
    }
    // Annulla brings the lens back, and the button with it.
    dialogs.shown.clear();
    startWithFakes();
    chooseFolder();
    tick(0, true);
    QTest::mouseClick(form->Button6, Qt::LeftButton);
    EXPECT_FALSE(form->BitBtn3->isEnabled());
    QTest::mouseClick(form->Button10, Qt::LeftButton);
    EXPECT_TRUE(form->BitBtn3->isEnabled());
}

// With the real exiftool: a photo's own FNumber survives an update attempted while a new lens is
// being entered.
TEST_F(Wiring, RealExiftoolLeavesThePhotoAloneWhileALensIsPending) {
    const QString exiftool = testsupport::stageDir() + "/exiftool";
    const QString photo = photoDir.filePath("a.jpg");
    ASSERT_EQ(QProcess::execute(exiftool, {"-q", "-overwrite_original", "-FNumber=8",
                                           "-FocalLength=35", "-LensModel=Kit", photo}),
              0);
    start(testsupport::stageDir() + "/");
    chooseFolder();
    tick(0, true);
    QTest::mouseClick(form->Button6, Qt::LeftButton);  // "Nuovo Obiettivo"
    form->BitBtn3Click();
    QProcess read;
    read.start(exiftool, {"-s3", "-FNumber", "-FocalLength", "-LensModel", photo});
    ASSERT_TRUE(read.waitForFinished(-1));
    EXPECT_EQ(QString::fromUtf8(read.readAllStandardOutput()), "8.0\n35.0 mm\nKit\n");
    EXPECT_TRUE(ticked(0));
}

// With the real exiftool, a run where some photos are written and some are not: a JPEG, a file
// that is no NEF (an error), a Sigma X3F that exiftool reads but will not write (a warning, exit
// status 0), another JPEG. Only the written ones are unticked; the others are named.
TEST_F(Wiring, RealExiftoolMixedOutcomeUnticksOnlyTheWrittenPhotos) {
    testsupport::writeFile(photoDir.filePath("c - d.X3F"), testsupport::unwritableX3f());
    ASSERT_TRUE(QImage(photoDir.filePath("a.jpg")).save(photoDir.filePath("e.jpg"), "JPEG"));
    start(testsupport::stageDir() + "/");
    chooseFolder();
    ASSERT_EQ(photoNames(), (QStringList{"a.jpg", "b.NEF", "c - d.X3F", "e.jpg"}));
    for (int row = 0; row < 4; ++row) tick(row, true);
    dialogs.confirmAnswers = {Dialogs::Yes};
    runUpdate();

    ASSERT_EQ(dialogs.count("error"), 0) << dialogs.shown.back().text.toStdString();
    const bool expectedTicks[] = {false, true, true, false};
    for (int row = 0; row < 4; ++row) EXPECT_EQ(ticked(row), expectedTicks[row]) << row;
    EXPECT_EQ(form->checkedcount(), 2);
    EXPECT_EQ(form->Label1->text(), "Elementi selezionati: 2");
    EXPECT_TRUE(form->BitBtn3->isEnabled());
    const FakeDialogs::Shown& report = dialogs.shown.back();
    EXPECT_TRUE(report.text.startsWith("2 foto su 4 non sono state aggiornate"))
        << report.text.toStdString();
    const QStringList details = report.details.split('\n');
    ASSERT_EQ(details.size(), 2) << report.details.toStdString();
    EXPECT_TRUE(details[0].startsWith("b.NEF: ")) << details[0].toStdString();
    EXPECT_EQ(details[1], "c - d.X3F: Can't yet write SD9 or SD10 X3F images");
}

TEST_F(Wiring, SelectingAPhotoShowsItAndItsReadout) {
    testsupport::writeFakeTool(
        toolDir.path(), "exiftool",
        "printf 'SourceFile,Make,CreateDate,LensModel\\n/x/a.jpg,Canon,2021:09:20,\"28-70mm, "
        "F3.5\"\\n'\n");
    startWithFakes();
    chooseFolder();
    select(0);
    waitForPreview();
    EXPECT_EQ(dialogs.count("error"), 0) << dialogs.shown.back().text.toStdString();
    const QImage shown = form->Image1->picture();
    EXPECT_NE(shown, form->img_def);
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2).red() > 200, true);
    EXPECT_EQ(form->Image1->pictureRect().width(), 2 * form->Image1->pictureRect().height());
    EXPECT_EQ(gridValue(0), "Canon");
    EXPECT_EQ(gridValue(2), "2021:09:20");
    EXPECT_EQ(gridValue(6), "28-70mm, F3.5");
    EXPECT_EQ(testsupport::recordedArguments(toolDir.path(), "exiftool").back(),
              photoDir.path() + "/a.jpg");
    EXPECT_TRUE(QFileInfo::exists(tempDir.filePath("thumbLentara.mdat")));  // this test's own
    EXPECT_EQ(form->cursor().shape(), Qt::ArrowCursor);

    form->clb1->selectionModel()->clearSelection();
    EXPECT_EQ(form->Image1->picture(), form->img_def);
    EXPECT_EQ(gridValue(0), "Canon");  // the readout stays
}

TEST_F(Wiring, ExportThenImportBringsTheLensesBack) {
    startWithFakes();
    dialogs.files = {photoDir.filePath("lenti")};
    QTest::mouseClick(form->Button4, Qt::LeftButton);
    ASSERT_EQ(dialogs.count("error"), 0) << dialogs.shown.back().text.toStdString();
    const QByteArray written = testsupport::readFile(photoDir.filePath("lenti.obi"));
    EXPECT_TRUE(written.contains("\"Wide 28\" : {")) << written.toStdString();

    QTest::mouseClick(form->Button12, Qt::LeftButton);
    ASSERT_EQ(form->list.recordCount(), 0);
    dialogs.files = {photoDir.filePath("lenti.obi")};
    QTest::mouseClick(form->Button11, Qt::LeftButton);
    EXPECT_EQ(dialogs.texts("message"),
              QStringList{"Importazione completata. 2 nuovi elementi importati."});
    EXPECT_EQ(form->dbl1->count(), 2);
    EXPECT_EQ(dialogs.texts("open"), QStringList{""});

    // A cancelled chooser does nothing at all.
    dialogs.files = {std::nullopt, std::nullopt};
    QTest::mouseClick(form->Button11, Qt::LeftButton);
    QTest::mouseClick(form->Button4, Qt::LeftButton);
    EXPECT_EQ(dialogs.count("message"), 1);
    EXPECT_EQ(dialogs.count("error"), 0);
    EXPECT_EQ(form->list.recordCount(), 2);
}

// A refused lens list, chosen through the window, changes neither the catalogue nor `d`, even
// when a lens the catalogue lacks comes before the entry that is refused.
TEST_F(Wiring, ARefusedLensListLeavesTheCatalogueAndTheLastDocumentAlone) {
    const QByteArray earlier =
        R"({"Tele 135":{"apemax":"4","foc":"135","foc35":"200","seriale":"T"}})";
    const QByteArray newLens =
        R"({"Nuovo 35":{"apemax":"2","foc":"35","foc35":"52","seriale":"N"},)";
    const struct {
        const char* what;
        QByteArray text;
        QString error;
    } cases[] = {
        {"an entry without foc", newLens + R"("Badç§1":{"apemax":"1","foc35":"1","seriale":"1"}})",
         QString::fromUtf8("La voce \"Bad/1\" della lista obiettivi non può essere importata: "
                           "manca il valore \"foc\".")},
        {"a comma before the brace", newLens + R"("B":{},})",
         QStringLiteral("Error at line 1, Pos 73:Unexpected token (}) encountered.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs = FakeDialogs();
        startWithFakes();
        testsupport::writeFile(photoDir.filePath("prima.obi"), earlier);
        testsupport::writeFile(photoDir.filePath("rifiutata.obi"), c.text);
        dialogs.files = {photoDir.filePath("prima.obi")};
        QTest::mouseClick(form->Button11, Qt::LeftButton);
        ASSERT_EQ(dialogs.texts("message"),
                  QStringList{"Importazione completata. 1 nuovi elementi importati."});
        std::vector<Record> before;
        for (int i = 0; i < form->list.recordCount(); ++i) before.push_back(form->list.record(i));
        const int current = form->list.recNo();

        dialogs.files = {photoDir.filePath("rifiutata.obi")};
        QTest::mouseClick(form->Button11, Qt::LeftButton);
        ASSERT_EQ(dialogs.count("error"), 1);
        EXPECT_TRUE(dialogs.shown.back().text.startsWith(c.error + "\n\n"))
            << dialogs.shown.back().text.toStdString();
        EXPECT_EQ(dialogs.count("message"), 1);
        std::vector<Record> after;
        for (int i = 0; i < form->list.recordCount(); ++i) after.push_back(form->list.record(i));
        EXPECT_EQ(after, before);
        EXPECT_EQ(form->list.recNo(), current);
        EXPECT_FALSE(form->list.pending());
        EXPECT_EQ(form->dbl1->count(), 3);
        EXPECT_TRUE(form->d == *JsonReader::read(earlier.toStdString(), JsonReader::Mode::Strict));
    }
}

// With the real exiftool: the update run writes the lens into a JPEG made here, and selecting
// the photo then reads it back into the readout grid.
TEST_F(Wiring, RealExiftoolWritesTheLensAndTheReadoutShowsIt) {
    start(testsupport::stageDir() + "/");
    chooseFolder();
    tick(0, true);
    dialogs.confirmAnswers = {Dialogs::Yes};
    runUpdate();
    ASSERT_EQ(dialogs.count("error"), 0) << dialogs.shown.back().text.toStdString();
    EXPECT_EQ(dialogs.shown.back().text, "Operazione conclusa.");
    select(0);
    waitForPreview();
    ASSERT_EQ(dialogs.count("error"), 0) << dialogs.shown.back().text.toStdString();
    EXPECT_EQ(form->RxDBVerticalGrid1->model()->index(6, 0).data().toString(), "Obiettivo");
    EXPECT_EQ(gridValue(6), "Wide 28");
    EXPECT_EQ(gridValue(4), "3.5");  // Apertura: FNumber
}

}  // namespace
