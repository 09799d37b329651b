#include <functional>
#include <optional>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/keyguard.h"
#include "app/qtdialogs.h"
#include "support/qstringprint.h"

namespace {

// What a modal message box showed, read while it was up.
struct Seen {
    bool found = false;
    QString title;
    QString text;
    QString details;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList visibleButtons;
    QString defaultButton;
    // The label that shows the text: its format, its size, and what the text's first line and
    // its lines would measure shown as written.
    Qt::TextFormat format = Qt::AutoText;
    QSize labelSize;
    int firstLineWidth = 0;
    int linesHeight = 0;
};

// Reads the next modal message box once it is up, then answers it: the button with the given
// caption, or the Escape key when the caption is empty.
void answerNext(Seen& seen, const QString& caption) {
    QTimer::singleShot(0, [&seen, caption] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;  // nothing to answer: the calling test then fails on `found`
        seen.found = true;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.details = box->detailedText();
        seen.icon = box->icon();
        for (QAbstractButton* b : box->buttons())
            if (!b->isHidden()) seen.visibleButtons << b->text();
        if (box->defaultButton()) seen.defaultButton = box->defaultButton()->text();
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            seen.format = label->textFormat();
            seen.labelSize = label->sizeHint();
            const QFontMetrics metrics = label->fontMetrics();
            const QStringList lines = seen.text.split(QLatin1Char('\n'));
            seen.firstLineWidth = metrics.horizontalAdvance(lines.front());
            seen.linesHeight = int(lines.size()) * metrics.lineSpacing();
        }
        if (caption.isEmpty()) {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        for (QAbstractButton* b : box->buttons())
            if (b->text() == caption) b->click();
    });
}

TEST(QtDialogs, ConfirmationAnswersSixSevenOrTwo) {
    const struct {
        const char* press;  // empty: Escape
        int answer;
    } cases[] = {{"Yes", Dialogs::Yes}, {"No", Dialogs::No}, {"", Dialogs::Cancel}};
    for (const auto& c : cases) {
        QtDialogs dialogs;
        Seen seen;
        answerNext(seen, QString::fromLatin1(c.press));
        const int answer = dialogs.confirm(QStringLiteral("ATTENZIONE"),
                                           QStringLiteral("3 foto saranno aggiornate. Confermi?"));
        ASSERT_TRUE(seen.found);
        EXPECT_EQ(answer, c.answer) << c.press;
        EXPECT_EQ(seen.title, "ATTENZIONE");
        EXPECT_EQ(seen.text, "3 foto saranno aggiornate. Confermi?");
        EXPECT_EQ(seen.visibleButtons, (QStringList{"Yes", "No"}));
        EXPECT_EQ(seen.defaultButton, "Yes");
        EXPECT_NE(seen.icon, QMessageBox::Warning);
        EXPECT_NE(seen.icon, QMessageBox::Critical);
    }
}

TEST(QtDialogs, ErrorDialogIsMarkedAndOnlyAbortAborts) {
    const struct {
        const char* press;
        bool abort;
    } cases[] = {{"OK", false}, {"Abort", true}, {"", false}};
    for (const auto& c : cases) {
        QtDialogs dialogs;
        Seen seen;
        answerNext(seen, QString::fromLatin1(c.press));
        const bool abort = dialogs.errorAbort(
            QStringLiteral("Lentara"), QStringLiteral("first\n\nsecond"), Dialogs::Opening::Asked);
        ASSERT_TRUE(seen.found);
        EXPECT_EQ(abort, c.abort) << c.press;
        EXPECT_EQ(seen.title, "Lentara");
        EXPECT_EQ(seen.text, "first\n\nsecond");
        EXPECT_EQ(seen.icon, QMessageBox::Critical);
        EXPECT_EQ(seen.visibleButtons, (QStringList{"OK", "Abort"}));
        EXPECT_EQ(seen.defaultButton, "OK");
    }
}

TEST(QtDialogs, MessageBoxHasTheTextAndOk) {
    for (const char* press : {"OK", ""}) {
        QtDialogs dialogs;
        Seen seen;
        answerNext(seen, QString::fromLatin1(press));
        dialogs.showMessage(QStringLiteral("Obiettivo Inserito"));
        ASSERT_TRUE(seen.found);
        EXPECT_EQ(seen.text, "Obiettivo Inserito");
        EXPECT_TRUE(seen.details.isEmpty());
        EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
        EXPECT_EQ(seen.visibleButtons, (QStringList{"OK"}));
        EXPECT_EQ(seen.defaultButton, "OK");
    }
}

// A long failure list: the short text in the box, every photo in its details to read and copy.
TEST(QtDialogs, AReportKeepsTheCompleteListInTheDetails) {
    QtDialogs dialogs;
    Seen seen;
    answerNext(seen, QStringLiteral("OK"));
    dialogs.showReport(QStringLiteral("2 foto su 2 non sono state aggiornate"),
                       QStringLiteral("a.jpg: File not found\nb.X3F: Can't yet write"));
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.text, "2 foto su 2 non sono state aggiornate");
    EXPECT_EQ(seen.details, "a.jpg: File not found\nb.X3F: Can't yet write");
    EXPECT_TRUE(seen.visibleButtons.contains("OK"));
    EXPECT_EQ(seen.defaultButton, "OK");
}

// Texts holding a tag (a path, a lens named "<b>x</b>") are shown as written, line breaks kept.
TEST(QtDialogs, EveryDialogShowsItsTextAsWritten) {
    const QString text = QStringLiteral("Lente <b>x</b> non trovata.\n\nFine");
    const std::function<void(QtDialogs&)> shows[] = {
        [&](QtDialogs& d) { d.showMessage(text); },
        [&](QtDialogs& d) { d.confirm(QStringLiteral("ATTENZIONE"), text); },
        [&](QtDialogs& d) {
            d.errorAbort(QStringLiteral("Lentara"), text, Dialogs::Opening::Asked);
        },
    };
    for (const auto& show : shows) {
        QtDialogs dialogs;
        Seen seen;
        answerNext(seen, QString());
        show(dialogs);
        ASSERT_TRUE(seen.found);
        EXPECT_EQ(seen.text, text);
        EXPECT_EQ(seen.format, Qt::PlainText);
        // Rich text would show a bold "x" without the tags, narrower, and all on one line.
        EXPECT_GE(seen.labelSize.width(), seen.firstLineWidth);
        EXPECT_GE(seen.labelSize.height(), seen.linesHeight);
    }
}

// The folder chooser opens in the folder given, with the proposed folder selected, and gives
// the folder confirmed; a cancel gives nothing.
TEST(QtDialogs, FolderChooserOpensWhereToldWithTheFolderProposed) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("viaggio")));
    const QString proposed = dir.filePath(QStringLiteral("viaggio"));
    for (const bool confirm : {true, false}) {
        QtDialogs dialogs;
        QString title, shownFolder;
        QStringList selected;
        QTimer::singleShot(0, [&] {
            auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!chooser) return;
            title = chooser->windowTitle();
            shownFolder = chooser->directory().absolutePath();
            selected = chooser->selectedFiles();
            QTest::keyClick(chooser, confirm ? Qt::Key_Return : Qt::Key_Escape);
        });
        const std::optional<QString> chosen = dialogs.chooseFolder(dir.path(), proposed);
        EXPECT_EQ(title, "Select Directory");
        EXPECT_EQ(shownFolder, QDir(dir.path()).absolutePath());
        EXPECT_EQ(selected, QStringList{proposed});
        EXPECT_EQ(chosen, confirm ? std::optional(proposed) : std::nullopt);
    }
}

}  // namespace

namespace {

// Keys as the user types them, to whatever has the focus in the modal dialog up.
void typeInto(QWidget* box, std::initializer_list<Qt::Key> keys) {
    for (const Qt::Key key : keys) {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target && target->window() == box ? target : box, key);
    }
}

QString focusedCaption(QWidget* box) {
    auto* button = qobject_cast<QAbstractButton*>(box->focusWidget());
    return button ? button->text() : QString();
}

}  // namespace

// Down Down Down Return: the arrow keys never carry the focus to "Abort", so Return answers OK.
// Opened by itself, the dialog takes no key at all in its first moments: keys typed for the
// window then do nothing in it; later ones act.
TEST(QtDialogs, TheErrorDialogTakesNoKeyMeantForTheWindow) {
    for (const Dialogs::Opening opening : {Dialogs::Opening::Asked, Dialogs::Opening::ByItself}) {
        const bool byItself = opening == Dialogs::Opening::ByItself;
        SCOPED_TRACE(byItself ? "by itself" : "asked");
        QtDialogs dialogs;
        bool upAfterEarlyKeys = false;
        QString focusAfterArrows;
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box) return;
            typeInto(box, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return});
            upAfterEarlyKeys = box->isVisible();
            if (!upAfterEarlyKeys) return;
            QTimer::singleShot(OpeningKeyGuard::kQuietMs + 100, [box, &focusAfterArrows] {
                typeInto(box, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Right});
                focusAfterArrows = focusedCaption(box);
                typeInto(box, {Qt::Key_Return});
            });
        });
        QTimer guardTimer;  // a dialog nothing answers fails the test instead of hanging it
        guardTimer.setSingleShot(true);
        QObject::connect(&guardTimer, &QTimer::timeout, [] {
            if (QWidget* box = QApplication::activeModalWidget()) box->close();
        });
        guardTimer.start(10000);
        const bool abort =
            dialogs.errorAbort(QStringLiteral("Lentara"), QStringLiteral("x"), opening);
        EXPECT_FALSE(abort);
        EXPECT_EQ(upAfterEarlyKeys, byItself);
        if (byItself) {
            EXPECT_EQ(focusAfterArrows, "OK");
        }
    }
}

// A message that opens by itself (what a program that died left behind, told at start) takes
// no Return meant for the window in its first moments; a later one answers it.
TEST(QtDialogs, AMessageThatOpensByItselfTakesNoEarlyKey) {
    QtDialogs dialogs;
    bool upAfterEarlyReturn = false;
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box) return;
        typeInto(box, {Qt::Key_Return});
        upAfterEarlyReturn = box->isVisible();
        QTimer::singleShot(OpeningKeyGuard::kQuietMs + 100,
                           [box] { typeInto(box, {Qt::Key_Return}); });
    });
    QTimer guardTimer;  // a dialog nothing answers fails the test instead of hanging it
    guardTimer.setSingleShot(true);
    QObject::connect(&guardTimer, &QTimer::timeout, [] {
        if (QWidget* box = QApplication::activeModalWidget()) box->close();
    });
    guardTimer.start(10000);
    QElapsedTimer shown;
    shown.start();
    dialogs.showNotice(QStringLiteral("x"));
    EXPECT_TRUE(upAfterEarlyReturn);
    EXPECT_LT(shown.elapsed(), 9000);  // answered by the later Return, not closed by the guard
}
