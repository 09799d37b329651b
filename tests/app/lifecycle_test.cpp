/*
 * Drives the form through its life, from loading the lens catalogue at start to writing it back at
 * close, and checks the files, widgets and dialogs at each end. The CSV files have to be in the
 * tool directory before start() or startShown(), since the form has loaded them by the time these
 * return. Errors reach the fake dialogs, which record them in dialogs.shown and answer from
 * dialogs.errorAnswers. Tests that need a real close request go through closeBy(), and
 * closeAndRun() wraps it in a running event loop. A test that loops over cases drops its form at
 * the end of each pass, so the next pass starts afresh.
 */
#include <csignal>
#include <memory>

#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include "app/dbedit.h"
#include "app/dblookupcombobox.h"
#include "app/tform1.h"
#include "fakedialogs.h"
#include "support/testsupport.h"
#include "tools/toolrunner.h"
#include "windowfixture.h"

namespace {

using testsupport::catalogueHeader;
// The rows differ on purpose: plain values, then a quoted name with doubled quotes inside and
// decimal commas, then an empty last field. Tests that compare the written file with these bytes
// therefore check the quoting too.
const QByteArray threeLenses = catalogueHeader +
                               "Manual 50mm f/1.4,1.4,1.4,50,75,104233\n"
                               "'Tele 135mm f/3.5 ''A''','3,5','3,5',135,202,\n"
                               "Wide 28,3.5,2.8,28,42,\n";

// Makes the tool directory refuse new files for as long as it lives. The folder is made
// read-only; where permission bits do not bind (the superuser), a file size limit of zero makes
// the writing fail instead, which the catalogue meets the same way.
class UnwritableFolder {
  public:
    explicit UnwritableFolder(const QString& path) : path_(path) {
        // Without the write bit on the folder no entry can be created, renamed or removed in it.
        // The execute bits stay, so files already there can still be opened by path.
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                         QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        if (geteuid() == 0) {
            getrlimit(RLIMIT_FSIZE, &saved_);
            // A write beyond the limit raises SIGXFSZ, whose default action ends the process.
            // Ignored, it lets the write return an error that the program can report.
            oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
            rlimit none = saved_;
            // Only the soft limit drops; the hard one keeps its value, so the destructor can raise
            // the soft limit again. The limit holds for the whole process, so keep the object's
            // scope short.
            none.rlim_cur = 0;
            setrlimit(RLIMIT_FSIZE, &none);
        }
    }
    ~UnwritableFolder() {
        if (geteuid() == 0) {
            setrlimit(RLIMIT_FSIZE, &saved_);
            std::signal(SIGXFSZ, oldHandler_);
        }
        // The owner needs write permission back before files in the folder can be created or
        // removed again.
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

  private:
    QString path_;
    rlimit saved_{};
    void (*oldHandler_)(int) = nullptr;
};

struct Lifecycle : WindowFixture {
    QString path(const char* name) const { return toolDir.filePath(QString::fromLatin1(name)); }
    QString catalogue() const { return path("Lentara.csv"); }

    void start() { startWithFakes(); }
    // Needed by tests that use closeBy(): the native window behind windowHandle() exists once the
    // form is shown, and a shortcut such as Ctrl+Q is matched against the active window.
    void startShown() {
        start();
        form->show();
        QApplication::setActiveWindow(form.get());
    }
    QString currentLens() const { return form->list.asString(QStringLiteral("Lens")); }
};

// Record numbers count from zero, so three lenses leave recNo() at 2, and an empty list gives -1.
// The template is loaded only when there is no catalogue file: a catalogue holding just the header
// still wins, and its case expects 0 lenses although the template has one.
TEST_F(Lifecycle, StartMakesTheLastLensCurrent) {
    const struct {
        const char* title;
        QByteArray catalogueFile;  // empty: no catalogue file
        QByteArray templateFile;
        int count;
        const char* current;  // nullptr: no current lens
    } cases[] = {
        {"catalogue file", threeLenses, catalogueHeader, 3, "Wide 28"},
        {"template only", {}, catalogueHeader + "Solo 35,2,2,35,52,1\n", 1, "Solo 35"},
        {"empty catalogue", catalogueHeader, catalogueHeader + "Solo 35,2,2,35,52,1\n", 0, nullptr},
        {"upper-case header and CR LF",
         "LENS,FNUMBER,MAXAPERTURE,FOCAL,FOCAL35,SERIAL\r\nA,1,1,1,1,1\r\nB,2,2,2,2,2\r\n",
         catalogueHeader, 2, "B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Clears what the previous case left, so that a case without a catalogue really falls back
        // to the template.
        QFile::remove(catalogue());
        if (!c.catalogueFile.isEmpty()) testsupport::writeFile(catalogue(), c.catalogueFile);
        testsupport::writeFile(path("Lentara_empty.csv"), c.templateFile);
        start();
        EXPECT_TRUE(dialogs.shown.empty());
        EXPECT_EQ(form->list.recordCount(), c.count);
        EXPECT_EQ(form->dbl1->count(), c.count);
        if (c.current) {
            EXPECT_EQ(form->list.recNo(), c.count - 1);
            EXPECT_EQ(currentLens(), c.current);
            EXPECT_EQ(form->dbl1->currentIndex(), c.count - 1);
            EXPECT_EQ(form->dbl1->currentText(), c.current);
            EXPECT_EQ(form->DBEdit1->text(), c.current);
        } else {
            EXPECT_EQ(form->list.recNo(), -1);
            EXPECT_EQ(form->dbl1->currentIndex(), -1);
            EXPECT_TRUE(form->dbl1->currentText().isEmpty());
            EXPECT_TRUE(form->DBEdit1->text().isEmpty());
        }
        form.reset();
    }
}

TEST_F(Lifecycle, TheLastLensShowsInEveryEntry) {
    testsupport::writeFile(catalogue(), threeLenses);
    start();
    // The entries do not follow the column order: DBEdit2 shows the sixth value, empty here,
    // DBEdit5 the fifth, 42, and DBEdit6 the fourth, 28.
    const std::pair<DBEdit*, const char*> entries[] = {
        {form->DBEdit1, "Wide 28"}, {form->DBEdit2, ""},   {form->DBEdit3, "3.5"},
        {form->DBEdit4, "2.8"},     {form->DBEdit5, "42"}, {form->DBEdit6, "28"},
    };
    for (const auto& [entry, text] : entries)
        EXPECT_EQ(entry->text(), text) << entry->objectName().toStdString();
}

TEST_F(Lifecycle, AFailedLoadIsReportedBeforeTheWindowShows) {
    const struct {
        const char* title;
        bool catalogueIsFolder;  // a catalogue "file" that exists and cannot be read
        const char* reportedFile;
    } cases[] = {
        {"neither file", false, "Lentara_empty.csv"},
        {"unreadable catalogue file", true, "Lentara.csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // The previous case may have left a folder under the catalogue's name, which QFile::remove
        // would not delete.
        QDir(catalogue()).removeRecursively();
        QFile::remove(path("Lentara_empty.csv"));
        // The template is readable in this case, yet the error must name the catalogue and the
        // list must stay closed: a catalogue that exists but fails to open is not replaced by the
        // template.
        if (c.catalogueIsFolder) {
            QDir().mkpath(catalogue());
            testsupport::writeFile(path("Lentara_empty.csv"), catalogueHeader + "T,1,1,1,1,1\n");
        }
        dialogs.shown.clear();
        // Starts as true so that the check below also fails if the callback never runs.
        bool windowShownDuringDialog = true;
        dialogs.whileShown = [&](const FakeDialogs::Shown&) {
            windowShownDuringDialog = false;
            for (QWidget* w : QApplication::topLevelWidgets())
                windowShownDuringDialog |= w->isVisible();
        };
        start();
        // The callback refers to a local of this pass and must not outlive it.
        dialogs.whileShown = nullptr;
        ASSERT_EQ(dialogs.count("error"), 1);
        EXPECT_FALSE(windowShownDuringDialog);
        const QString prefix = "Unable to open file \"" + toolDir.path() + "/" +
                               QString::fromLatin1(c.reportedFile) + "\": ";
        EXPECT_TRUE(dialogs.shown[0].text.startsWith(prefix))
            << dialogs.shown[0].text.toStdString();
        EXPECT_TRUE(dialogs.shown[0].text.endsWith(
            ".\n\nPress OK to ignore and risk data corruption.\nPress Abort to kill the program."));
        EXPECT_FALSE(form->list.active());
        EXPECT_EQ(form->dbl1->count(), 0);
        EXPECT_FALSE(form->img_def.isNull());  // taken before the load
        EXPECT_EQ(ended, 0);
        form.reset();
    }
}

TEST_F(Lifecycle, AbortAtStartEndsAtOnce) {
    // True stands for Abort. Neither file has been written, so the load fails and asks.
    dialogs.errorAnswers = {true};
    start();
    EXPECT_EQ(dialogs.count("error"), 1);
    EXPECT_EQ(ended, 1);
}

// The ways a user closes the window.
enum class Way { Esci, CloseButton, QuitShortcut, ApplicationQuit };

void closeBy(TForm1& form, Way way) {
    switch (way) {
        case Way::Esci:
            QTest::mouseClick(form.BitBtn2, Qt::LeftButton);
            break;
        case Way::CloseButton:
            // What the window manager's close button sends.
            form.windowHandle()->close();
            break;
        case Way::QuitShortcut:
            QTest::keyClick(&form, Qt::Key_Q, Qt::ControlModifier);
            break;
        case Way::ApplicationQuit: {
            // What the application menu's Quit (macOS) or a session's end sends. A sent event
            // stays the sender's: only a posted one is taken over and deleted.
            QEvent quit(QEvent::Quit);
            // Delivery is synchronous, so the event on the stack outlives its handling.
            QCoreApplication::sendEvent(qApp, &quit);
            break;
        }
    }
}

// Closes the window from inside the running event loop; returns the loop's exit status: 0 when
// the program ended normally, 1 when the window was still open after the request.
int closeAndRun(TForm1& form, Way way) {
    // The zero timer fires once exec() is running; an exit requested earlier would have no effect.
    // A window that stays open would keep the loop going for good, so exit(1) turns that into a
    // failed expectation.
    QTimer::singleShot(0, &form, [&form, way] {
        closeBy(form, way);
        if (form.isVisible()) QCoreApplication::exit(1);
    });
    return QApplication::exec();
}

TEST_F(Lifecycle, EveryWayToCloseWritesTheCatalogueOnceAndEnds) {
    for (Way way : {Way::Esci, Way::CloseButton, Way::QuitShortcut, Way::ApplicationQuit}) {
        SCOPED_TRACE(int(way));
        // With only the template present, a catalogue found after closing must have been written
        // by the close.
        QFile::remove(catalogue());
        testsupport::writeFile(path("Lentara_empty.csv"),
                               catalogueHeader + "Solo 35,2,2,35,52,1\n");
        startShown();
        EXPECT_EQ(closeAndRun(*form, way), 0);
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(testsupport::readFile(catalogue()), catalogueHeader + "Solo 35,2,2,35,52,1\n");
        EXPECT_FALSE(form->list.active());
        EXPECT_TRUE(form->img_def.isNull());
        EXPECT_TRUE(dialogs.shown.empty());

        // Asking again writes nothing more.
        QFile::remove(catalogue());
        // The file was removed just before, so a second write would show up as a new file.
        form->close();
        EXPECT_FALSE(QFile::exists(catalogue()));
        EXPECT_EQ(ended, 0);
        form.reset();
    }
}

TEST_F(Lifecycle, ClosingKeepsWhatWasChangedInMemory) {
    testsupport::writeFile(catalogue(), threeLenses);
    start();
    // The form is never shown here: close() writes the catalogue for a hidden window as well.
    form->Button8Click();  // deletes the current lens, the last one
    form->close();
    EXPECT_EQ(testsupport::readFile(catalogue()),
              catalogueHeader +
                  "Manual 50mm f/1.4,1.4,1.4,50,75,104233\n"
                  "'Tele 135mm f/3.5 ''A''','3,5','3,5',135,202,\n");
}

TEST_F(Lifecycle, AReadOnlyToolDirectoryKeepsTheWindowOpenUntilAbort) {
    testsupport::writeFile(catalogue(), threeLenses);
    testsupport::writeFile(path("Lentara_empty.csv"), catalogueHeader);
    startShown();
    // Memory and file now differ, so a write that got through would replace the three lenses and
    // be noticed at the end.
    form->Button12Click();  // the catalogue in memory is now empty
    ASSERT_EQ(form->list.recordCount(), 0);
    {
        UnwritableFolder unwritable(toolDir.path());
        // Answers are used in order, one per dialog: the first failed close is ignored, the second
        // aborts.
        dialogs.errorAnswers = {false, true};  // OK, then Abort
        closeBy(*form, Way::Esci);
        ASSERT_EQ(dialogs.count("error"), 1);
        EXPECT_TRUE(
            dialogs.shown[0].text.startsWith("Unable to create file \"" + catalogue() + "\": "))
            << dialogs.shown[0].text.toStdString();
        // After OK the close is refused and nothing is torn down: the list is still open and the
        // image still held, so the user can go on or try again.
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(form->list.active());
        EXPECT_FALSE(form->img_def.isNull());
        EXPECT_EQ(ended, 0);

        // The second request tries to write again, fails again and brings up a second dialog.
        closeBy(*form, Way::CloseButton);
        EXPECT_EQ(dialogs.count("error"), 2);
        EXPECT_EQ(ended, 1);  // Abort
    }
    // The failed writes neither truncated the old catalogue nor, as the listing shows, left a
    // partial or temporary file beside it.
    EXPECT_EQ(testsupport::readFile(catalogue()), threeLenses);
    EXPECT_EQ(QDir(toolDir.path()).entryList(QDir::Files),
              (QStringList{"Lentara.csv", "Lentara_empty.csv"}));
}

TEST_F(Lifecycle, ClearingEmptiesTheCatalogueAndClosingWritesTheHeaderAlone) {
    testsupport::writeFile(catalogue(), threeLenses);
    testsupport::writeFile(path("Lentara_empty.csv"), catalogueHeader);
    start();
    // Clearing loads the header-only template into memory; the catalogue file changes only at
    // close.
    form->Button12Click();
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(form->list.active());
    EXPECT_EQ(form->list.recordCount(), 0);
    EXPECT_EQ(form->dbl1->count(), 0);
    EXPECT_TRUE(form->DBEdit1->text().isEmpty());
    EXPECT_EQ(testsupport::readFile(catalogue()), threeLenses);  // nothing written yet
    form->close();
    EXPECT_EQ(testsupport::readFile(catalogue()), catalogueHeader);
}

TEST_F(Lifecycle, AClosedCatalogueLeavesTheFileAloneAndTheProgramEnds) {
    testsupport::writeFile(catalogue(), threeLenses);
    testsupport::writeFile(path("Lentara_empty.csv"), catalogueHeader);
    startShown();
    // The template has to exist during start and vanish afterwards, so that the failure comes from
    // the clearing.
    QFile::remove(path("Lentara_empty.csv"));
    form->Button12Click();  // the template is gone: the catalogue stays closed
    ASSERT_EQ(dialogs.count("error"), 1);
    EXPECT_FALSE(form->list.active());
    // With the list closed there is nothing to write, so the close succeeds without a second error
    // and the three lenses stay on disk.
    closeBy(*form, Way::Esci);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(dialogs.count("error"), 1);
    EXPECT_EQ(testsupport::readFile(catalogue()), threeLenses);
}

}  // namespace
