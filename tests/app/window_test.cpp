/*
 * Starts the main window and compares it with tables of literal values: names, classes, parents,
 * geometry, captions, fonts, enabled state and Tab order. The object name is the key that joins it
 * all: the tests look a control up by the name in the table, so renaming a control breaks the
 * lookup as well as the layout check. The control table is read in both directions, once to find
 * what it lists and once to reject what it does not. The later tests cover start states, the
 * notice, the readout grid, the pictures and, without the window, how a PictureBox places its
 * picture.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/dbedit.h"
#include "app/dblookupcombobox.h"
#include "app/picturebox.h"
#include "app/tform1.h"
#include "fakedialogs.h"
#include "support/testsupport.h"
#include "tools/toolrunner.h"
#include "windowfixture.h"

namespace {

// The window as the user must find it, written out independently of the code that builds it.
struct Expected {
    // The control's objectName, by which the tests find it.
    const char* name;
    // Tested with inherits(), so a subclass of the named class passes too.
    const char* className;
    // The objectName of the direct parent; left and top below are measured from that parent's
    // corner.
    const char* parent;
    // An empty string is still compared: it requires a control that starts with no text.
    const char* caption;  // nullptr: not a captioned control
    int left, top, width, height;
    // With 0 the font size is not compared at all.
    int fontPixels;  // 0: default
    bool enabled;
};

// clang-format off
const Expected expectedControls[] = {
    {"Panel1", "QFrame", "Form1", nullptr, 0, 0, 554, 553, 0, true},
    {"Image1", "PictureBox", "Panel1", nullptr, 16, 24, 328, 224, 0, true},
    {"clb1", "QListView", "Panel1", nullptr, 352, 24, 192, 424, 0, true},
    {"Label1", "QLabel", "Panel1", "Foto selezionate: 0", 352, 456, 161, 22, 19, true},
    {"RxDBVerticalGrid1", "QTableView", "Form1", nullptr, 16, 256, 328, 278, 11, true},
    {"BitBtn1", "QPushButton", "Form1", "Seleziona Cartella", 352, 483, 192, 51, 16, true},
    {"Label11", "QLabel", "Form1", "Dati Obiettivo", 584, 12, 83, 16, 0, true},
    {"Label8", "QLabel", "Form1", "Selezionare Obiettivo: ", 584, 52, 136, 16, 0, true},
    {"dbl1", "QComboBox", "Form1", nullptr, 729, 48, 204, 20, 0, true},
    {"Label3", "QLabel", "Form1", "Descrizione Obiettivo: ", 584, 88, 137, 16, 0, true},
    {"DBEdit1", "DBEdit", "Form1", "", 729, 88, 264, 22, 0, false},
    {"Label2", "QLabel", "Form1", "Seriale: ", 584, 120, 49, 16, 0, true},
    {"DBEdit2", "DBEdit", "Form1", "", 729, 118, 120, 22, 0, false},
    {"Label4", "QLabel", "Form1", "Apertura:", 584, 150, 57, 16, 0, true},
    {"DBEdit3", "DBEdit", "Form1", "", 729, 144, 72, 22, 0, false},
    {"Label5", "QLabel", "Form1", "Apertura Max:", 584, 178, 86, 16, 0, true},
    {"DBEdit4", "DBEdit", "Form1", "", 729, 176, 72, 22, 0, false},
    {"Label6", "QLabel", "Form1", "Focale 35mm:", 833, 150, 86, 16, 0, true},
    {"DBEdit5", "DBEdit", "Form1", "", 929, 144, 64, 22, 0, false},
    {"Label7", "QLabel", "Form1", "Focale:", 833, 178, 44, 16, 0, true},
    {"DBEdit6", "DBEdit", "Form1", "", 929, 172, 64, 22, 0, false},
    {"lensfunLabel", "QLabel", "Form1", nullptr, 584, 204, 410, 18, 0, true},
    {"Shape2", "QFrame", "Form1", nullptr, 1000, 34, 1, 238, 0, true},
    {"Button6", "QPushButton", "Form1", "Nuovo Obiettivo", 1017, 48, 144, 25, 0, true},
    {"Button9", "QPushButton", "Form1", "Modifica Obiettivo", 1017, 72, 145, 25, 0, true},
    {"Button5", "QPushButton", "Form1", "Conferma", 1017, 104, 75, 25, 11, false},
    {"Button10", "QPushButton", "Form1", "Annulla", 1102, 104, 59, 25, 11, false},
    {"Button8", "QPushButton", "Form1", "Cancella Obiettivo", 1017, 173, 144, 25, 0, true},
    {"Button12", "QPushButton", "Form1", "Eliminare Lista", 1021, 200, 138, 25, 0, true},
    {"Button4", "QPushButton", "Form1", "Salva lista obietivi", 640, 232, 144, 25, 0, true},
    {"Button11", "QPushButton", "Form1", "Carica lista obiettivi", 821, 232, 144, 25, 0, true},
    {"Shape1", "QFrame", "Form1", nullptr, 590, 280, 572, 1, 0, true},
    {"Label10", "QLabel", "Form1", "Dati informazioni di Copyright", 584, 288, 180, 16, 0, true},
    {"aut", "QCheckBox", "Form1", "Autore :", 601, 317, 67, 18, 0, true},
    {"Edit1", "QLineEdit", "Form1", "", 680, 313, 232, 22, 0, true},
    {"cop", "QCheckBox", "Form1", "Copyright", 926, 317, 78, 18, 0, true},
    {"Image2", "PictureBox", "Form1", nullptr, 1088, 288, 64, 64, 0, true},
    {"Label9", "QLabel", "Form1", "Dati Fotocamera Analogica", 584, 344, 163, 16, 0, true},
    {"Cmake", "QCheckBox", "Form1", "Produttore:", 601, 364, 87, 18, 0, false},
    {"Edit2", "QLineEdit", "Form1", "", 696, 360, 145, 22, 0, true},
    {"Cmode", "QCheckBox", "Form1", "Fotocamera:", 872, 363, 93, 18, 0, false},
    {"Cmodel", "QLineEdit", "Form1", "", 971, 360, 189, 22, 0, true},
    {"Memo2", "QPlainTextEdit", "Form1", nullptr, 584, 392, 576, 83, 9, true},
    {"BitBtn3", "QPushButton", "Form1", "Aggiorna Metadati", 584, 480, 241, 54, 19, false},
    {"BitBtn2", "QPushButton", "Form1", "Esci", 1053, 480, 107, 51, 19, true},
};

// The focus order: the controls that take focus, by their place (clb1 stands for Panel1's place).
const char* const expectedFocusOrder[] = {
    "clb1",    "Button4", "DBEdit1", "DBEdit2",  "DBEdit3", "DBEdit4",  "DBEdit5",
    "DBEdit6", "Button5", "Button6", "dbl1",     "Button8", "Button9",  "BitBtn1",
    "BitBtn2", "Button10", "BitBtn3", "Button11", "RxDBVerticalGrid1", "aut", "Edit1",
    "Cmake",   "Edit2",   "Cmode",   "Cmodel",   "cop",     "Memo2",    "Button12",
};
// clang-format on

QString captionOf(QWidget* w) {
    // Check boxes and push buttons both go through QAbstractButton. Any other kind of control
    // gives a null string, which QString treats as equal to "", so such controls carry nullptr in
    // the table to have the comparison skipped.
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
    return {};
}

// Each test gets its own window, started on a tool directory that holds just the catalogue header
// in Lentara_empty.csv. Changes one test makes to the form do not reach the next.
struct Window : WindowFixture {
    void SetUp() override {
        WindowFixture::SetUp();
        // Written before the start, so that the file is already in place when the window comes up.
        testsupport::writeFile(toolDir.filePath("Lentara_empty.csv"), testsupport::catalogueHeader);
        startWithFakes();
    }
};

TEST_F(Window, WindowHasItsNameCaptionAndClientArea) {
    EXPECT_EQ(form->objectName(), "Form1");
    EXPECT_EQ(form->windowTitle(), "Lentara MAC OS - Ver 2.10 20.09.2021");
    // geometry() leaves out the window frame, so 1181 x 553 is the client area, the same 553 that
    // Panel1 has as its height in the table.
    EXPECT_EQ(form->geometry(), QRect(419, 307, 1181, 553));
    // The streamed text is evaluated on failure alone, when the list has at least one entry, so
    // front() is not reached on an empty list.
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown.front().text.toStdString();
}

TEST_F(Window, EveryControlFollowsTheTable) {
    for (const Expected& e : expectedControls) {
        SCOPED_TRACE(e.name);
        // The search is recursive, so the controls inside Panel1 are found from the form as well.
        auto* w = form->findChild<QWidget*>(QString::fromLatin1(e.name));
        // Ends the test at the first missing control, since the checks below dereference the
        // pointer.
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->inherits(e.className)) << w->metaObject()->className();
        EXPECT_EQ(w->parentWidget()->objectName(), e.parent);
        EXPECT_EQ(w->geometry(), QRect(e.left, e.top, e.width, e.height));
        if (e.caption) {
            EXPECT_EQ(captionOf(w), QString::fromUtf8(e.caption));
        }
        if (e.fontPixels) {
            EXPECT_EQ(w->font().pixelSize(), e.fontPixels);
        }
        // isEnabled() also takes the parents into account: a disabled Panel1 would make its
        // children fail here too.
        EXPECT_EQ(w->isEnabled(), e.enabled);
    }
}

// The reverse of the table check: a widget added to the form or to Panel1 without a row in the
// table fails, and so does one with no object name.
TEST_F(Window, NoControlBeyondTheTable) {
    QStringList names;
    for (const Expected& e : expectedControls) names << QString::fromLatin1(e.name);
    // Direct children alone are looked at, because Qt's own parts of a control, such as a list's
    // viewport, sit one level deeper. The casts give the two pointers the common type the braced
    // list needs.
    for (QWidget* parent : {static_cast<QWidget*>(form.get()), static_cast<QWidget*>(form->Panel1)})
        for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            EXPECT_TRUE(names.contains(child->objectName()))
                << child->metaObject()->className() << " " << child->objectName().toStdString();
}

// Guards against a field that is null or was assigned to the wrong control, which a lookup by name
// would not notice.
TEST_F(Window, FieldsAreTheNamedControls) {
    const std::pair<QWidget*, const char*> fields[] = {
        {form->Panel1, "Panel1"},
        {form->Image1, "Image1"},
        {form->clb1, "clb1"},
        {form->Label1, "Label1"},
        {form->RxDBVerticalGrid1, "RxDBVerticalGrid1"},
        {form->BitBtn1, "BitBtn1"},
        {form->dbl1, "dbl1"},
        {form->DBEdit1, "DBEdit1"},
        {form->DBEdit6, "DBEdit6"},
        {form->Button6, "Button6"},
        {form->Button12, "Button12"},
        {form->Button4, "Button4"},
        {form->Button11, "Button11"},
        {form->aut, "aut"},
        {form->Edit1, "Edit1"},
        {form->cop, "cop"},
        {form->Image2, "Image2"},
        {form->Cmake, "Cmake"},
        {form->Edit2, "Edit2"},
        {form->Cmode, "Cmode"},
        {form->Cmodel, "Cmodel"},
        {form->Memo2, "Memo2"},
        {form->BitBtn3, "BitBtn3"},
        {form->BitBtn2, "BitBtn2"},
    };
    for (const auto& [field, name] : fields) {
        ASSERT_NE(field, nullptr) << name;
        EXPECT_EQ(field->objectName(), name);
    }
}

// Walks the focus chain once around and keeps the names the focus table lists, in the order met.
TEST_F(Window, FocusMovesInTheTablesOrder) {
    QStringList focusable;
    for (const char* name : expectedFocusOrder) focusable << QString::fromLatin1(name);
    QStringList order;
    QWidget* w = form->clb1;
    // The chain is a ring, and clb1 is both its start and its stop, so the body has to run before
    // the test. This is also why the table has to begin with clb1.
    do {
        if (focusable.contains(w->objectName()) && !order.contains(w->objectName()))
            order << w->objectName();
        w = w->nextInFocusChain();
    } while (w != form->clb1);
    EXPECT_EQ(order, focusable);
    for (const Expected& e : expectedControls) {
        auto* control = form->findChild<QWidget*>(QString::fromLatin1(e.name));
        // Tests the Tab bit alone: StrongFocus contains it, ClickFocus does not. Controls outside
        // the focus table, such as the labels, must not have it.
        const bool takesFocus = control->focusPolicy() & Qt::TabFocus;
        EXPECT_EQ(takesFocus, focusable.contains(e.name)) << e.name;
    }
}

TEST_F(Window, OnlyPanel1FollowsAResize) {
    form->show();
    std::map<QString, QRect> before;
    for (const Expected& e : expectedControls)
        before[e.name] = form->findChild<QWidget*>(e.name)->geometry();
    // Grows the window, then shrinks it in two steps back to its starting size, so Panel1 has to
    // follow in both directions.
    for (const QSize size : {QSize(1500, 800), QSize(1300, 600), QSize(1181, 553)}) {
        form->resize(size);
        // If the window did not take the size, the comparisons below would say nothing about the
        // layout.
        ASSERT_EQ(form->size(), size);
        for (const Expected& e : expectedControls) {
            const QRect now = form->findChild<QWidget*>(e.name)->geometry();
            // Width and position stay fixed while the height follows: at 1500 x 800 the panel is
            // 554 x 800. Its children are measured within it, so they count as unmoved.
            if (QLatin1String(e.name) == QLatin1String("Panel1"))
                EXPECT_EQ(now, QRect(0, 0, 554, size.height()));
            else
                EXPECT_EQ(now, before[e.name]) << e.name;
        }
    }
}

TEST_F(Window, StartStates) {
    EXPECT_FALSE(form->BitBtn3->isEnabled());
    EXPECT_FALSE(form->Cmake->isChecked());
    EXPECT_FALSE(form->Cmode->isChecked());
    EXPECT_FALSE(form->aut->isChecked());
    EXPECT_FALSE(form->cop->isChecked());
    EXPECT_TRUE(form->Edit2->text().isEmpty());
    EXPECT_TRUE(form->Cmodel->text().isEmpty());
    EXPECT_TRUE(form->Edit1->text().isEmpty());
    ASSERT_NE(form->clb1->model(), nullptr);
    EXPECT_EQ(form->clb1->model()->rowCount(), 0);
    EXPECT_EQ(form->clb1->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_TRUE(form->dbl1->isEditable());
    for (DBEdit* entry :
         {form->DBEdit1, form->DBEdit2, form->DBEdit3, form->DBEdit4, form->DBEdit5, form->DBEdit6})
        EXPECT_EQ(entry->maxLength(), 255);
}

TEST_F(Window, NoticeHasFiveReadOnlyLines) {
    const QString notice = form->Memo2->toPlainText();
    // Five parts mean four line breaks; a trailing break would count as a sixth line.
    EXPECT_EQ(notice.split('\n').size(), 5);
    EXPECT_TRUE(notice.contains("exiftool 12.30"));
    EXPECT_TRUE(form->Memo2->isReadOnly());
    form->show();
    form->Memo2->setFocus();
    // In an editable field Return would add a line and X a letter, so unchanged text shows that
    // typing has no effect.
    QTest::keyClick(form->Memo2, Qt::Key_Return);
    QTest::keyClick(form->Memo2, Qt::Key_X);
    EXPECT_EQ(form->Memo2->toPlainText(), notice);
}

TEST_F(Window, ReadoutGridHasItsTitlesAndRows) {
    QTableView* grid = form->RxDBVerticalGrid1;
    ASSERT_NE(grid->model(), nullptr);
    ASSERT_EQ(grid->model()->columnCount(), 2);
    EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), "Exif");
    EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), "Value");
    EXPECT_EQ(grid->columnWidth(0), 150);
    EXPECT_EQ(grid->columnWidth(1), 176);
    // Eleven rows of 23 pixels take 253 of the grid's 278, which leaves 25 for the title row and
    // the frame.
    ASSERT_EQ(grid->model()->rowCount(), 11);
    for (int row = 0; row < 11; ++row) EXPECT_EQ(grid->rowHeight(row), 23) << row;
    // isHidden() is true for a header hidden on purpose; isVisible() would be false here anyway,
    // as the window has not been shown.
    EXPECT_FALSE(grid->horizontalHeader()->isHidden());
    EXPECT_FALSE(grid->wordWrap());
}

// Transparent and opaque pixels both present.
bool hasTransparency(const QImage& image) {
    // Partly transparent pixels, alpha 1 to 254, count for neither side. An image without an alpha
    // channel reads 255 throughout and gives false, as does an empty one.
    bool clear = false;
    bool solid = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            clear |= alpha == 0;
            solid |= alpha == 255;
        }
    return clear && solid;
}

TEST_F(Window, PicturesHaveTheirSizesAndTransparency) {
    const QImage title = form->Image1->picture();
    EXPECT_EQ(title.size(), QSize(328, 224));
    // QImage compares the pixels, so the field has to hold the same picture as the box shows at
    // start, not merely one of equal size.
    EXPECT_EQ(form->img_def, title);
    EXPECT_EQ(form->Image2->picture().size(), QSize(128, 128));
    EXPECT_TRUE(hasTransparency(form->Image2->picture()));
    // The 128 x 128 picture is drawn over the whole 64 x 64 box, at half its size.
    EXPECT_EQ(form->Image2->pictureRect(), form->Image2->rect());

    const struct {
        QPushButton* button;
        int size;
    } buttons[] = {{form->BitBtn1, 32}, {form->BitBtn3, 48}, {form->BitBtn2, 32}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.button->objectName().toStdString());
        EXPECT_EQ(b.button->iconSize(), QSize(b.size, b.size));
        ASSERT_FALSE(b.button->icon().isNull());
        const QList<QSize> sizes = b.button->icon().availableSizes();
        // With a single size in the icon, the pixmap requested below is the stored picture, not a
        // scaled one.
        ASSERT_EQ(sizes.size(), 1);
        EXPECT_EQ(sizes.front(), QSize(b.size, b.size));
        EXPECT_TRUE(hasTransparency(b.button->icon().pixmap(sizes.front()).toImage()));
    }
}

TEST(PictureBox, FitsKeepingTheAspectCentredOrStretches) {
    // The smaller of the two scales decides, and the spare space is halved. 100 x 100 is limited
    // by the height: 224 x 224, left (328 - 224) / 2 = 52. 400 x 100 is limited by the width:
    // height 100 * 328 / 400 = 82, top (224 - 82) / 2 = 71. For 6000 x 4000 the height 218.67 is
    // cut to 218, top 3.
    const struct {
        PictureBox::Fit fit;
        QSize picture;
        QRect drawn;
    } cases[] = {
        {PictureBox::Fit::KeepAspectCentred, {328, 224}, {0, 0, 328, 224}},
        {PictureBox::Fit::KeepAspectCentred, {656, 448}, {0, 0, 328, 224}},
        {PictureBox::Fit::KeepAspectCentred, {100, 100}, {52, 0, 224, 224}},
        {PictureBox::Fit::KeepAspectCentred, {400, 100}, {0, 71, 328, 82}},
        {PictureBox::Fit::KeepAspectCentred, {6000, 4000}, {0, 3, 328, 218}},
        {PictureBox::Fit::Stretch, {100, 100}, {0, 0, 328, 224}},
        {PictureBox::Fit::KeepAspectCentred, {0, 0}, {}},
    };
    for (const auto& c : cases) {
        PictureBox box(c.fit);
        // The size Image1 has in the window.
        box.resize(328, 224);
        // A size of 0 x 0 makes a null image, on which fill() does nothing; the box then has to
        // report an empty rectangle.
        QImage picture(c.picture, QImage::Format_RGB32);
        picture.fill(Qt::gray);
        box.setPicture(picture);
        EXPECT_EQ(box.pictureRect(), c.drawn) << c.picture.width() << "x" << c.picture.height();
    }
}

}  // namespace
