/*
 * Opens the message boxes of QtDialogs for real and checks their texts, icons, buttons and
 * answers. A dialog call does not return until the box is answered, so each test calls
 * answerNext() first. Its timer fires inside the dialog's own event loop, copies the box's state
 * into a Seen and then presses a button or Escape. Once the call returns, the test asserts
 * seen.found before it looks at the rest, which would otherwise hold just defaults.
 */
#include <functional>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/qtdialogs.h"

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
};

// Reads the next modal message box once it is up, then answers it: the button with the given
// caption, or the Escape key when the caption is empty.
void answerNext(Seen& seen, const QString& caption) {
    // The caption is copied, but seen is held by reference and must live until the timer has
    // fired. Scheduling it after the dialog call would be too late, as that call waits for the
    // answer.
    QTimer::singleShot(0, [&seen, caption] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;  // nothing to answer: the calling test then fails on `found`
        seen.found = true;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.details = box->detailedText();
        seen.icon = box->icon();
        // Buttons the box owns but hides are left out, so the list matches what a user could
        // click.
        for (QAbstractButton* b : box->buttons())
            if (!b->isHidden()) seen.visibleButtons << b->text();
        if (box->defaultButton()) seen.defaultButton = box->defaultButton()->text();
        if (caption.isEmpty()) {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        // The caption must equal the button's text exactly; without a match nothing is clicked and
        // the box stays up.
        for (QAbstractButton* b : box->buttons())
            if (b->text() == caption) b->click();
    });
}

TEST(QtDialogs, ConfirmationAnswersSixSevenOrTwo) {
    const struct {
        const char* press;  // empty: Escape
        // Escape has an answer of its own, Cancel, distinct from No, although the box shows only
        // Yes and No.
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
        // The exact icon is left open; a question just must not look like a warning or an error.
        EXPECT_NE(seen.icon, QMessageBox::Warning);
        EXPECT_NE(seen.icon, QMessageBox::Critical);
    }
}

TEST(QtDialogs, ErrorDialogIsMarkedAndOnlyAbortAborts) {
    const struct {
        const char* press;
        bool abort;
    } cases[] = {{"OK", false}, {"Abort", true}, {"", false}};
    // Escape counts as OK: leaving the dialog without choosing must not end the program.
    for (const auto& c : cases) {
        QtDialogs dialogs;
        Seen seen;
        answerNext(seen, QString::fromLatin1(c.press));
        const bool abort =
            dialogs.errorAbort(QStringLiteral("Lentara"), QStringLiteral("first\n\nsecond"));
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
    // Both OK and Escape must close the box; showMessage() gives no answer to compare, so the
    // checks rest on what was seen.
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
    // Checks for OK among the buttons instead of an exact list, because QMessageBox adds a button
    // of its own to show the details when there is detailed text.
    EXPECT_TRUE(seen.visibleButtons.contains("OK"));
    EXPECT_EQ(seen.defaultButton, "OK");
}

}  // namespace
