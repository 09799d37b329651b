// The undo of the last update run through the window, with the real exiftool over camera-like
// files: every tag of every photo comes back as it was, after a restart too; what cannot be put
// back is named and left alone.

#include <csignal>

#include <sys/resource.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QMap>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/tform1.h"
#include "photos/picturefixture.h"
#include "photos/tifffixture.h"
#include "snapshot/exactvalues.h"
#include "snapshot/undosnapshot.h"
#include "support/exiftoollisting.h"
#include "support/qstringprint.h"
#include "support/testsupport.h"
#include "tools/runfiles.h"
#include "tools/toolrunner.h"
#include "windowfixture.h"

namespace {

using exiftoollisting::imageData;
using exiftoollisting::listing;

// Every photo's listing from one exiftool run.
QMap<QString, QByteArray> listings(const QString& dir) {
    QMap<QString, QByteArray> result;
    QString current;
    for (const QByteArray& line :
         exiftoollisting::run({"-a", "-G1", "-s", "-ext", "jpg", dir}).split('\n')) {
        if (line.startsWith("======== ")) {
            current = QString::fromUtf8(line.mid(9));
        } else if (!current.isEmpty() && !line.startsWith("[System]") &&
                   !line.startsWith("[File]") && !line.startsWith("[ExifTool]")) {
            result[current] += line + '\n';
        }
    }
    return result;
}

// The window with the staged tools on a catalogue of one lens, shown and active, its photo folder
// chosen.
struct Undo : WindowFixture {
    void SetUp() override {
        WindowFixture::SetUp();
        testsupport::writeCatalogue(toolDir.path() + "/", "Helios 44-2 58mm f/2,2,2,58,87,1\n");
    }
    void TearDown() override {
        EXPECT_EQ(dialogs.count("error"), 0);
        WindowFixture::TearDown();
    }
    // A first start, or a restart on the same tool directory.
    void startWindow() {
        form.reset();
        startWithRealTools();
        showActive();
        chooseFolder();
    }
    QString snapshotFile() const { return undoSnapshotPath(toolDir.path() + "/"); }
    QString path(const QString& name) const { return photoDir.filePath(name); }
    void tickAll() { form->tickAllAction->trigger(); }
    void waitForRun() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form->updateRunning(); }, 120000))
            << "the run did not end";
    }
    // "Aggiorna Metadati" on the ticked photos, answered Yes.
    void update() {
        dialogs.confirmAnswers = {Dialogs::Yes};
        ASSERT_TRUE(form->BitBtn3->isEnabled());
        runUpdate();
    }
    // Ctrl+Z in the photo list, answered Yes.
    void undoByKey() {
        dialogs.confirmAnswers = {Dialogs::Yes};
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        form->clb1->setFocus();
        QTest::keyClick(form->clb1, Qt::Key_Z, Qt::ControlModifier);
        waitForRun();
    }
    // The context menu's command clicked, answered Yes.
    void undoByMenu() {
        dialogs.confirmAnswers = {Dialogs::Yes};
        emit form->clb1->customContextMenuRequested(QPoint(5, 5));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form->clb1Menu));
        ASSERT_TRUE(form->undoAction->isEnabled());
        QTest::mouseClick(form->clb1Menu, Qt::LeftButton, {},
                          form->clb1Menu->actionGeometry(form->undoAction).center());
        waitForRun();
    }
    QString lastMessage() const {
        return dialogs.shown.empty() ? QString() : dialogs.shown.back().text;
    }
};

TEST_F(Undo, UpdateThenCtrlZPutsEveryTagAndImageBackAsBefore) {
    const QByteArray jpeg = picturefixture::jpegBytes(picturefixture::seededPicture(3));
    testsupport::writeFile(path("nuda.jpg"), jpeg);
    testsupport::writeFile(path("piena.jpg"), jpeg);
    exiftoollisting::run({"-overwrite_original", "-Keywords=uno", "-Keywords=due",
                          "-Artist=José Müller", "-XMP-dc:Creator=Zoë", "-FNumber=4",
                          "-LensModel=Гелиос-44 58mm", "-XMP-dc:Rights=Diritti – città",
                          path("piena.jpg")});
    testsupport::writeFile(
        path("raw.NEF"),
        tifffixture::rawWithPreview(jpeg, QSize(64, 48), QSize(96, 64), "Marca", "Modello"));
    testsupport::writeFile(path("piana.TIF"), tifffixture::plainTiff(QSize(32, 24), "Marca"));
    const QStringList names{"nuda.jpg", "piana.TIF", "piena.jpg", "raw.NEF"};
    QMap<QString, QByteArray> before, data;
    for (const QString& name : names) {
        before[name] = listing(path(name));
        data[name] = imageData(path(name));
    }
    startWindow();
    EXPECT_FALSE(form->undoAction->isEnabled());  // nothing to undo yet
    form->cop->setChecked(true);
    form->Edit1->setText("Mario Rossi");
    form->aut->setChecked(true);
    tickAll();
    update();
    ASSERT_EQ(lastMessage(), "Operazione conclusa.");
    for (const QString& name : names)
        EXPECT_NE(listing(path(name)), before[name]) << name.toStdString();
    EXPECT_TRUE(form->undoAction->isEnabled());
    form->clb1->model()->setData(form->clb1->model()->index(1, 0), Qt::Checked, Qt::CheckStateRole);
    select(2);  // piena.jpg, whose readout shows the run's lens and author
    waitForPreview();
    const int lensRow = 6, authorRow = 10;
    EXPECT_EQ(form->DataSource2.value(authorRow), "Mario Rossi");

    undoByKey();
    // The photo stays selected, and its readout shows what the undo put back.
    waitForPreview();
    EXPECT_EQ(form->clb1->selectionModel()->selectedRows().value(0).row(), 2);
    EXPECT_EQ(form->DataSource2.value(lensRow), "Гелиос-44 58mm");
    EXPECT_EQ(form->DataSource2.value(authorRow), "José Müller");
    const FakeDialogs::Shown& confirm = dialogs.shown[dialogs.shown.size() - 2];
    EXPECT_EQ(confirm.title, "ATTENZIONE");
    EXPECT_EQ(confirm.text, "4 foto torneranno come prima dell'ultimo aggiornamento. Confermi?");
    EXPECT_EQ(lastMessage(), "4 foto sono tornate come prima dell'ultimo aggiornamento.");
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(listing(path(name)).toStdString(), before[name].toStdString());
        EXPECT_EQ(imageData(path(name)), data[name]);
    }
    EXPECT_FALSE(QFile::exists(snapshotFile()));
    EXPECT_FALSE(form->undoAction->isEnabled());
    EXPECT_EQ(form->checkedcount(), 1);  // the ticks are left as they were
    EXPECT_TRUE(form->isEnabled());
}

// The snapshot outlives the window; a photo changed since the run is named and left as it is.
TEST_F(Undo, AfterARestartTheUndoSkipsAPhotoChangedSinceTheRun) {
    for (const QString name : {"a.jpg", "toccata.jpg"})
        testsupport::writeFile(path(name),
                               picturefixture::jpegBytes(picturefixture::seededPicture(1)));
    const QByteArray original = listing(path("a.jpg"));
    startWindow();
    tickAll();
    update();
    form.reset();
    exiftoollisting::run({"-overwrite_original", "-Artist=Dopo", path("toccata.jpg")});
    const QByteArray touched = listing(path("toccata.jpg"));

    startWindow();
    undoByMenu();
    EXPECT_EQ(dialogs.shown[dialogs.shown.size() - 2].text,
              "1 foto tornerà come prima dell'ultimo aggiornamento. Confermi?");
    EXPECT_TRUE(lastMessage().startsWith("1 foto è tornata come prima"))
        << lastMessage().toStdString();
    EXPECT_TRUE(lastMessage().contains(path("toccata.jpg") + ": modificata dopo l'aggiornamento"))
        << lastMessage().toStdString();
    EXPECT_EQ(listing(path("a.jpg")), original);
    EXPECT_EQ(listing(path("toccata.jpg")), touched);
    EXPECT_FALSE(QFile::exists(snapshotFile()));  // nothing left that could be undone
}

// "Interrompi" during the update: the undo restores the photos that were written, and only those.
TEST_F(Undo, AnInterruptedRunIsUndoneForThePhotosItWrote) {
    const QByteArray jpeg = picturefixture::jpegBytes(picturefixture::seededPicture(5));
    const int count = 150;
    for (int i = 0; i < count; ++i)
        testsupport::writeFile(path(QStringLiteral("foto%1.jpg").arg(i, 3, 10, QLatin1Char('0'))),
                               jpeg);
    const QMap<QString, QByteArray> before = listings(photoDir.path());
    ASSERT_EQ(before.size(), count);
    startWindow();
    form->setUpdateProcesses(1);
    tickAll();
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* progress = form->findChild<QProgressDialog*>("updateProgressDialog");
        if (!progress || progress->findChild<QProgressBar*>()->value() < 1) return;
        poll.stop();
        QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
    });
    poll.start();
    update();
    const QMap<QString, QByteArray> after = listings(photoDir.path());
    int written = 0;
    for (auto it = before.cbegin(); it != before.cend(); ++it) written += after[it.key()] != *it;
    ASSERT_GT(written, 0);
    ASSERT_LT(written, count) << "the run was not interrupted";
    EXPECT_EQ(form->checkedcount(), count - written);

    undoByKey();
    // The stop may come after the first photo alone: then the question is in the singular.
    EXPECT_EQ(
        dialogs.shown[dialogs.shown.size() - 2].text,
        written == 1
            ? QStringLiteral("1 foto tornerà come prima dell'ultimo aggiornamento. Confermi?")
            : QStringLiteral("%1 foto torneranno come prima dell'ultimo aggiornamento. Confermi?")
                  .arg(written));
    const QMap<QString, QByteArray> undone = listings(photoDir.path());
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_EQ(undone[it.key()].toStdString(), it->toStdString()) << it.key().toStdString();
    EXPECT_FALSE(QFile::exists(snapshotFile()));
}

// The program died in the middle of an update run, its exiftool's log left behind: the next start
// keeps what the log tells of as the last run, and Ctrl+Z puts the photo back.
TEST_F(Undo, AfterTheProgramDiedMidRunTheNextStartUndoesWhatTheRunWrote) {
    testsupport::writeFile(path("a.jpg"),
                           picturefixture::jpegBytes(picturefixture::seededPicture(3)));
    exiftoollisting::run({"-overwrite_original", "-Artist=Prima", path("a.jpg")});
    const QByteArray original = listing(path("a.jpg"));
    exiftoollisting::run({"-overwrite_original", "-Artist=Dopo", path("a.jpg")});
    QProcess gone;
    gone.start("true", {});
    ASSERT_TRUE(gone.waitForStarted(-1));
    const qint64 goneId = gone.processId();
    ASSERT_TRUE(gone.waitForFinished(-1));
    // The program's temporary directory, where its runs keep their logs.
    const QString log = verboseLogPattern(tempDir.path(), goneId).replace("XXXXXX", "a1");
    testsupport::writeFile(log, verboseLogHeader(snapshotFile()) + "======== \x01" +
                                    QFile::encodeName(path("a.jpg")) +
                                    "\n    - IFD0:Artist = '\x01Prima'\n"
                                    "    + IFD0:Artist = '\x01"
                                    "Dopo'\n#lentara-end\n");

    startWindow();
    // Looked for once the window is up, not while it starts.
    EXPECT_TRUE(QFile::exists(log));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(log); }, 10000));
    EXPECT_TRUE(form->undoAction->isEnabled());
    undoByKey();
    EXPECT_TRUE(lastMessage().startsWith("1 foto è tornata come prima"))
        << lastMessage().toStdString();
    EXPECT_EQ(listing(path("a.jpg")), original);
}

// A snapshot file that cannot be read is named with the reason; nothing is undone or removed.
TEST_F(Undo, AnUnreadableSnapshotIsToldAndNothingIsUndone) {
    testsupport::writeFile(path("a.jpg"),
                           picturefixture::jpegBytes(picturefixture::seededPicture(2)));
    startWindow();
    // No snapshot: the command is off, and Ctrl+Z asks nothing.
    EXPECT_FALSE(form->undoAction->isEnabled());
    form->clb1->setFocus();
    QTest::keyClick(form->clb1, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(dialogs.count("confirm"), 0);

    tickAll();
    update();
    const QByteArray updated = listing(path("a.jpg"));
    const QByteArray text = testsupport::readFile(snapshotFile());
    testsupport::writeFile(snapshotFile(), text.left(text.size() / 2));
    undoByMenu();
    EXPECT_EQ(dialogs.count("confirm"), 1);  // the update's only
    EXPECT_TRUE(
        lastMessage().startsWith("Impossibile leggere l'annullamento \"" + snapshotFile() + "\": "))
        << lastMessage().toStdString();
    EXPECT_EQ(listing(path("a.jpg")), updated);
    EXPECT_TRUE(QFile::exists(snapshotFile()));
    EXPECT_TRUE(form->isEnabled());
}

// A run whose snapshot cannot be saved (the writes meet a file size limit) says so, leaves no
// snapshot of the run before it, and the command is off and tells why: Ctrl+Z touches nothing,
// least of all the photos of the run before, in another folder.
TEST_F(Undo, ARunWhoseSnapshotCannotBeKeptLeavesNothingOlderToUndo) {
    QTemporaryDir otherFolder;
    ASSERT_TRUE(otherFolder.isValid());
    const QByteArray jpeg = picturefixture::jpegBytes(picturefixture::seededPicture(6));
    const QString older = otherFolder.filePath("prima.jpg");
    testsupport::writeFile(older, jpeg);
    // Enough photos that the run is still writing when the progress first shows.
    for (int i = 0; i < 150; ++i)
        testsupport::writeFile(path(QStringLiteral("b%1.jpg").arg(i, 3, 10, QLatin1Char('0'))),
                               jpeg);
    startWindow();
    form->setUpdateProcesses(1);
    // The run before, in another folder.
    chooseFolder(otherFolder.path());
    tickAll();
    update();
    ASSERT_EQ(lastMessage(), "Operazione conclusa.");
    const QByteArray olderUpdated = listing(older);
    ASSERT_TRUE(form->undoAction->isEnabled());

    chooseFolder();
    tickAll();
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Once exiftool writes (its limits are its own), this program may write no more than this.
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* progress = form->findChild<QProgressDialog*>("updateProgressDialog");
        if (!progress || progress->findChild<QProgressBar*>()->value() < 1) return;
        poll.stop();
        rlimit small = saved;
        small.rlim_cur = 64;
        setrlimit(RLIMIT_FSIZE, &small);
    });
    poll.start();
    update();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_FALSE(poll.isActive()) << "the run ended before the limit was set";
    EXPECT_TRUE(lastMessage().contains("L'aggiornamento non potrà essere annullato: "))
        << lastMessage().toStdString();
    EXPECT_FALSE(form->undoAction->isEnabled());
    EXPECT_TRUE(
        form->undoAction->text().startsWith("Annulla l'ultimo aggiornamento (non disponibile: "))
        << form->undoAction->text().toStdString();

    const qsizetype confirms = dialogs.count("confirm");
    form->clb1->setFocus();
    QTest::keyClick(form->clb1, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(dialogs.count("confirm"), confirms);
    EXPECT_FALSE(form->updateRunning());
    EXPECT_EQ(listing(older), olderUpdated);
}

}  // namespace
