#include <memory>
#include <set>
#include <vector>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/tform1.h"
#include "fakedialogs.h"
#include "support/testsupport.h"
#include "tools/toolrunner.h"
#include "windowfixture.h"

namespace {

constexpr int kPhotos = 8;

// The window shown on a folder of eight JPEG photos p0.jpg ... p7.jpg, listed, with the one lens
// of the catalogue selected since start; the preview's tools are fakes.
struct Ticks : WindowFixture {
    void SetUp() override {
        WindowFixture::SetUp();
        testsupport::writeFile(
            toolDir.filePath("Lentara.csv"),
            "Lens,Fnumber,MaxAperture,Focal,Focal35,Serial\nWide 28,3.5,2.8,28,42,\n");
        testsupport::writeFakeTool(toolDir.path(), "exiftool", "echo SourceFile\n");
        QImage photo(16, 16, QImage::Format_RGB32);
        photo.fill(Qt::blue);
        for (int i = 0; i < kPhotos; ++i)
            ASSERT_TRUE(photo.save(photoDir.filePath(QStringLiteral("p%1.jpg").arg(i)), "JPEG"));
        startWithFakes();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        scan();
        ASSERT_EQ(photos()->rowCount(), kPhotos);
        form->clb1->setFocus();
    }
    void TearDown() override {
        EXPECT_EQ(dialogs.count("error"), 0);
        WindowFixture::TearDown();
    }

    void scan() { chooseFolder(); }
    static std::set<int> all() {
        std::set<int> rows;
        for (int row = 0; row < kPhotos; ++row) rows.insert(row);
        return rows;
    }
    // The centre of a photo's tick box in the list's viewport, as the style draws it.
    QPoint tickBox(int row) const {
        QStyleOptionViewItem option;
        option.initFrom(form->clb1);
        option.rect = form->clb1->visualRect(photos()->index(row, 0));
        option.features =
            QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        return form->clb1->style()
            ->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, form->clb1)
            .center();
    }
    // A click on the photo's name: selects it and leaves its tick alone.
    void selectRow(int row) {
        const QRect line = form->clb1->visualRect(photos()->index(row, 0));
        QTest::mouseClick(form->clb1->viewport(), Qt::LeftButton, {},
                          QPoint(line.right() - 4, line.center().y()));
    }
    // A right click as the window system delivers it, which is what opens a context menu.
    void rightClick(int row) {
        const QRect line = form->clb1->visualRect(photos()->index(row, 0));
        QTest::mouseClick(form->windowHandle(), Qt::RightButton, {},
                          form->clb1->viewport()->mapTo(form.get(), line.center()));
    }
    QMenu* openMenuWithRightClick(int row) {
        rightClick(row);
        QMenu* menu = form->findChild<QMenu*>("clb1Menu");
        return menu && QTest::qWaitFor([menu] { return menu->isVisible(); }) ? menu : nullptr;
    }
    void expectCount(const std::set<int>& expected) {
        EXPECT_EQ(ticked(), expected);
        EXPECT_EQ(form->checkedcount(), int(expected.size()));
        EXPECT_EQ(form->Label1->text(),
                  QStringLiteral("Elementi selezionati: %1").arg(expected.size()));
        EXPECT_EQ(form->BitBtn3->isEnabled(), !expected.empty());  // a lens is selected
        EXPECT_FALSE(form->Cmake->isEnabled());
        EXPECT_FALSE(form->Cmode->isEnabled());
    }
};

enum class Act { Click, ShiftClick, Space, ShiftSpace };

struct Step {
    const char* what;
    Act act;
    int row;
    std::set<int> after;
};

// Each step is one change of ticks by the user, made with real clicks and keys on the list, and
// runs the recount exactly once.
TEST_F(Ticks, ShiftTicksARangeFromTheLastTickedPhoto) {
    const std::vector<Step> steps = {
        {"after the scan no photo was ticked: Shift acts alone", Act::ShiftClick, 2, {2}},
        {"down from the last ticked", Act::ShiftClick, 5, {2, 3, 4, 5}},
        {"a plain click toggles one", Act::Click, 7, {2, 3, 4, 5, 7}},
        {"up, unticking: every photo takes the clicked one's new state", Act::ShiftClick, 3, {2}},
        {"Space toggles the selected one", Act::Space, 6, {2, 6}},
        {"Shift+Space up across an already ticked middle",
         Act::ShiftSpace,
         0,
         {0, 1, 2, 3, 4, 5, 6}},
        {"a plain click unticks one", Act::Click, 4, {0, 1, 2, 3, 5, 6}},
        {"on the photo ticked last: that photo alone", Act::ShiftClick, 4, {0, 1, 2, 3, 4, 5, 6}},
        {"down to the end, ticking", Act::ShiftSpace, 7, all()},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.act == Act::Space || step.act == Act::ShiftSpace) selectRow(step.row);
        const int recounts = form->recounts();
        switch (step.act) {
            case Act::Click:
            case Act::ShiftClick:
                QTest::mouseClick(form->clb1->viewport(), Qt::LeftButton,
                                  step.act == Act::ShiftClick ? Qt::ShiftModifier : Qt::NoModifier,
                                  tickBox(step.row));
                break;
            case Act::Space:
            case Act::ShiftSpace:
                QTest::keyClick(form->clb1, Qt::Key_Space,
                                step.act == Act::ShiftSpace ? Qt::ShiftModifier : Qt::NoModifier);
                break;
        }
        expectCount(step.after);
        EXPECT_EQ(form->recounts(), recounts + 1);
    }
}

// A new scan lists the photos afresh: the first Shift+click after it ticks one photo.
TEST_F(Ticks, AScanForgetsThePhotoTickedLast) {
    QTest::mouseClick(form->clb1->viewport(), Qt::LeftButton, {}, tickBox(1));
    scan();
    EXPECT_TRUE(ticked().empty());
    QTest::mouseClick(form->clb1->viewport(), Qt::LeftButton, Qt::ShiftModifier, tickBox(5));
    expectCount({5});
}

enum class Command { CtrlA, MenuByClick, MenuByKeys };

struct CommandStep {
    const char* what;
    Command how;
    const char* caption;   // the menu entry
    std::set<int> before;  // ticked with plain clicks first
    std::set<int> after;
};

// The whole-list commands, from the menu opened by a right click (its entry clicked or chosen
// with the arrow keys and Return) and from Ctrl+A: each is one recount.
TEST_F(Ticks, TheMenuAndCtrlATickTheWholeListAtOnce) {
    const std::vector<CommandStep> steps = {
        {"Ctrl+A ticks all", Command::CtrlA, nullptr, {}, all()},
        {"untick all", Command::MenuByClick, "Deseleziona tutte", {}, {}},
        {"invert", Command::MenuByKeys, "Inverti selezione", {1, 2}, {0, 3, 4, 5, 6, 7}},
        {"invert back", Command::MenuByClick, "Inverti selezione", {}, {1, 2}},
        {"tick all", Command::MenuByKeys, "Seleziona tutte", {}, all()},
        {"untick all by keys", Command::MenuByKeys, "Deseleziona tutte", {}, {}},
        {"Ctrl+A with some ticked", Command::CtrlA, nullptr, {6}, all()},
    };
    for (const CommandStep& step : steps) {
        SCOPED_TRACE(step.what);
        for (int row : step.before)
            QTest::mouseClick(form->clb1->viewport(), Qt::LeftButton, {}, tickBox(row));
        const int recounts = form->recounts();
        if (step.how == Command::CtrlA) {
            QTest::keyClick(form->clb1, Qt::Key_A, Qt::ControlModifier);
        } else {
            QMenu* menu = openMenuWithRightClick(3);
            ASSERT_NE(menu, nullptr);
            const QList<QAction*> actions = menu->actions();
            ASSERT_EQ(actions.size(), 4);
            EXPECT_EQ(actions[0]->text(), "Seleziona tutte");
            EXPECT_EQ(actions[1]->text(), "Deseleziona tutte");
            EXPECT_EQ(actions[2]->text(), "Inverti selezione");
            EXPECT_EQ(actions[3]->text(), "Annulla l'ultimo aggiornamento");
            EXPECT_FALSE(actions[3]->isEnabled());  // no update run to undo
            int place = 0;
            while (actions[place]->text() != QString::fromUtf8(step.caption)) ++place;
            if (step.how == Command::MenuByClick) {
                QTest::mouseClick(menu, Qt::LeftButton, {},
                                  menu->actionGeometry(actions[place]).center());
            } else {
                for (int i = 0; i <= place; ++i) QTest::keyClick(menu, Qt::Key_Down);
                ASSERT_EQ(menu->activeAction(), actions[place]);
                QTest::keyClick(menu, Qt::Key_Return);
            }
            EXPECT_TRUE(QTest::qWaitFor([menu] { return !menu->isVisible(); }));
        }
        expectCount(step.after);
        EXPECT_EQ(form->recounts(), recounts + 1);
    }
}

// Ctrl+A belongs to the list: in another control it keeps its own meaning.
TEST_F(Ticks, CtrlAElsewhereTicksNothing) {
    form->Edit1->setText("Ada");
    form->Edit1->setFocus();
    const int recounts = form->recounts();
    QTest::keyClick(form->Edit1, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(form->Edit1->selectedText(), "Ada");
    EXPECT_TRUE(ticked().empty());
    EXPECT_EQ(form->recounts(), recounts);
}

// While the readout of the photo just selected still runs, Ctrl+A and the context menu act at once.
TEST_F(Ticks, CommandsActAtOnceWhileAReadoutRuns) {
    const QString go = toolDir.filePath("go");
    testsupport::writeFakeTool(
        toolDir.path(), "exiftool",
        QByteArray("while [ ! -e '") + go.toUtf8() + "' ]; do sleep 0.02; done\necho SourceFile\n");
    selectRow(1);
    ASSERT_TRUE(form->previewBusy());
    QTest::keyClick(form->clb1, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(int(ticked().size()), photos()->rowCount());
    QMenu* menu = openMenuWithRightClick(2);
    ASSERT_NE(menu, nullptr);
    menu->hide();
    EXPECT_TRUE(form->previewBusy());
    testsupport::writeFile(go, "");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->previewBusy(); }, 30000));
}

}  // namespace
