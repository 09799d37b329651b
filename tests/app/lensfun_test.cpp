// lensfun in the window: the names offered in the description entry while a lens is typed,
// chosen with the keyboard as a user chooses them, and the line under the entries that tells
// whether lensfun knows the current lens; with the real database and without one.

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/dbedit.h"
#include "app/dblookupcombobox.h"
#include "app/tform1.h"
#include "catalogue/lensrecognition.h"
#include "fakedialogs.h"
#include "support/qstringprint.h"
#include "support/testsupport.h"
#include "windowfixture.h"

namespace {

const QString kHelios = "Helios-44 58mm 1:2";

// The window on a catalogue of its own, shown and active, with lensfun's database or without it,
// loaded before the test goes on.
struct LensfunWindow : WindowFixture {
    void start(bool database, const QByteArray& lensLines) {
        realLensfun = database;
        testsupport::writeCatalogue(toolDir.path() + "/", lensLines);
        startWithFakes();
        ASSERT_NO_FATAL_FAILURE(showActive());
        ASSERT_TRUE(testsupport::waitUntil([this] { return lenses->isReady(); }));
    }
    void TearDown() override {
        EXPECT_EQ(dialogs.count("error"), 0);
        WindowFixture::TearDown();
    }
    QAbstractItemView* popup() const {
        auto* completer = form->DBEdit1->findChild<QCompleter*>();
        return completer ? completer->popup() : nullptr;
    }
    QStringList rowsShown() const {
        QStringList rows;
        QAbstractItemView* view = popup();
        if (!view || !view->isVisible()) return rows;
        for (int row = 0; row < view->model()->rowCount(); ++row)
            rows << view->model()->index(row, 0).data().toString();
        return rows;
    }
    // A key as the keyboard delivers it: to the open popup while there is one.
    static void press(Qt::Key key) {
        QWidget* popupWidget = QApplication::activePopupWidget();
        QTest::keyClick(popupWidget ? popupWidget : QApplication::focusWidget(), key);
    }
};

TEST_F(LensfunWindow, TypedWordsOfferNamesAndDownReturnChoosesTheFirst) {
    ASSERT_NO_FATAL_FAILURE(start(true, "Zeiss Sonnar 85,2,2,85,85,1\n"));
    QTest::mouseClick(form->Button6, Qt::LeftButton);  // "Nuovo Obiettivo"
    ASSERT_TRUE(form->DBEdit1->hasFocus());
    EXPECT_EQ(form->lensfunLabel->text(), LensRecognition::notRecognised);  // a blank new lens

    QTest::keyClicks(form->DBEdit1, "helios 44");
    const QStringList rows = rowsShown();
    ASSERT_GE(rows.size(), 2);
    EXPECT_LE(rows.size(), LensSuggestions::maxRows);
    EXPECT_EQ(rows[0], QString::fromUtf8("KMZ \u2014 ") + kHelios);
    EXPECT_TRUE(rows.contains(QString::fromUtf8("KMZ \u2014 MC Helios-44M-4 58mm 1:2")));
    EXPECT_EQ(form->DBEdit1->text(), "helios 44");

    press(Qt::Key_Down);
    EXPECT_EQ(form->DBEdit1->text(), "helios 44");  // browsing leaves the entry alone
    press(Qt::Key_Return);
    EXPECT_FALSE(popup()->isVisible());
    EXPECT_EQ(form->DBEdit1->text(), kHelios);
    EXPECT_EQ(form->DBEdit6->text(), "58");
    EXPECT_EQ(form->DBEdit4->text(), "2");
    EXPECT_EQ(form->DBEdit3->text(), "");  // the aperture the photo was taken at is the user's
    EXPECT_EQ(form->lensfunLabel->text(), "lensfun: KMZ " + kHelios);
    EXPECT_TRUE(form->DBEdit1->hasFocus());

    QTest::mouseClick(form->Button5, Qt::LeftButton);  // "Conferma"
    EXPECT_EQ(dialogs.texts("message"), QStringList{"Obiettivo Inserito"});
    EXPECT_EQ(form->dbl1->currentText(), kHelios);
    EXPECT_EQ(form->list.asString("Focal"), "58");
    EXPECT_EQ(form->list.asString("MaxAperture"), "2");
    EXPECT_EQ(form->lensfunLabel->text(), "lensfun: KMZ " + kHelios);
}

TEST_F(LensfunWindow, EscapeClosesTheOfferAndReturnWithoutAChoiceKeepsTheTypedText) {
    ASSERT_NO_FATAL_FAILURE(start(true, ""));
    QTest::mouseClick(form->Button6, Qt::LeftButton);
    QTest::keyClicks(form->DBEdit1, "zenitar");
    ASSERT_FALSE(rowsShown().isEmpty());
    press(Qt::Key_Escape);
    EXPECT_FALSE(popup()->isVisible());
    EXPECT_EQ(form->DBEdit1->text(), "zenitar");  // only the offer went
    press(Qt::Key_Escape);
    EXPECT_EQ(form->DBEdit1->text(), "");  // then the typed text, as in any entry

    QTest::keyClicks(form->DBEdit1, "zenitar 2/50");
    const QStringList rows = rowsShown();
    EXPECT_TRUE(rows.contains(QString::fromUtf8("KMZ \u2014 MC Zenitar 2/50")));
    EXPECT_FALSE(rows.contains(QString::fromUtf8("KMZ \u2014 MC Zenitar 2.8/16")));
    press(Qt::Key_Return);  // no row highlighted: the typed text goes into the record
    EXPECT_FALSE(popup()->isVisible());
    EXPECT_EQ(form->DBEdit1->text(), "zenitar 2/50");
    EXPECT_EQ(form->list.asString("Lens"), "zenitar 2/50");
    EXPECT_EQ(form->DBEdit6->text(), "");
    // lensfun's lookup finds a description whose every word is in a lens's name.
    EXPECT_EQ(form->lensfunLabel->text(), "lensfun: KMZ MC Zenitar 2/50");

    QTest::keyClicks(form->DBEdit1, " xyzzy");
    EXPECT_TRUE(rowsShown().isEmpty());
    QTest::keyClick(form->DBEdit1, Qt::Key_Return);
    EXPECT_EQ(form->lensfunLabel->text(), LensRecognition::notRecognised);
}

TEST_F(LensfunWindow, TheLineFollowsTheLensChosenAndFitsTheFreeBandUnderTheEntries) {
    ASSERT_NO_FATAL_FAILURE(start(true, "MC Zenitar 2/50,2,2,50,75,1\nMio 50mm,2,2,50,75,2\n"));
    EXPECT_EQ(form->lensfunLabel->text(), LensRecognition::notRecognised);  // the last lens
    form->dbl1Change(0);
    EXPECT_EQ(form->DBEdit1->text(), "MC Zenitar 2/50");
    EXPECT_EQ(form->lensfunLabel->text(), "lensfun: KMZ MC Zenitar 2/50");
    EXPECT_EQ(form->lensfunLabel->toolTip(), "lensfun: KMZ MC Zenitar 2/50");
    form->dbl1Change(1);
    EXPECT_EQ(form->lensfunLabel->text(), LensRecognition::notRecognised);

    // Below the entries, above the list buttons, left of the line before the editor buttons.
    const QRect line = form->lensfunLabel->geometry();
    for (QWidget* control : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (control == form->lensfunLabel) continue;
        EXPECT_FALSE(line.intersects(control->geometry())) << control->objectName().toStdString();
    }
}

TEST_F(LensfunWindow, WithoutTheDatabaseTheLineSaysSoAndNothingIsOffered) {
    ASSERT_NO_FATAL_FAILURE(start(false, "MC Zenitar 2/50,2,2,50,75,1\n"));
    EXPECT_EQ(form->lensfunLabel->text(), "lensfun: database non trovato");
    QTest::mouseClick(form->Button6, Qt::LeftButton);
    QTest::keyClicks(form->DBEdit1, "helios 44");
    EXPECT_TRUE(rowsShown().isEmpty());
    QTest::keyClick(form->DBEdit1, Qt::Key_Return);
    QTest::mouseClick(form->Button5, Qt::LeftButton);
    EXPECT_EQ(dialogs.texts("message"), QStringList{"Obiettivo Inserito"});
    EXPECT_EQ(form->dbl1->currentText(), "helios 44");
    EXPECT_EQ(form->lensfunLabel->text(), "lensfun: database non trovato");
}

}  // namespace
