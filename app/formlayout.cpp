/*
 * Builds the window from a table: each row gives a control's kind, place, look and focus position.
 * buildControls() walks the rows once, lets createControl() pick and set up the widget, then
 * applies the settings shared by the kinds and files the widget under its name. Along the way it
 * collects focus keys, which are sorted at the end to set the tab order. Row order matters: a
 * panel must come before the controls it holds, and later rows lie above earlier ones.
 */
#include "app/formlayout.h"

#include <algorithm>
#include <utility>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QFrame>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

#include "app/dbedit.h"
#include "app/dblookupcombobox.h"
#include "app/picturebox.h"

namespace {

using K = ControlKind;

// clang-format off
const QList<ControlSpec> controls = {
    // name, kind, caption, parent, left, top, width, height, font, enabled, tab, icon, icon size
    {"Panel1", K::Panel, "", nullptr, 0, 0, 554, 553, 0, true, 3, nullptr, 0},
    {"Image1", K::Picture, ":/pictures/default.jpg", "Panel1", 16, 24, 328, 224, 0, true, -1,
     nullptr, 0},
    {"clb1", K::CheckList, "", "Panel1", 352, 24, 192, 424, 0, true, 0, nullptr, 0},
    {"Label1", K::Label, "Foto selezionate: 0", "Panel1", 352, 456, 161, 22, 19, true, -1, nullptr,
     0},
    {"RxDBVerticalGrid1", K::Grid, "", nullptr, 16, 256, 328, 278, 11, true, 24, nullptr, 0},
    {"BitBtn1", K::PictureButton, "Seleziona Cartella", nullptr, 352, 483, 192, 51, 16, true, 18,
     ":/pictures/folder.png", 32},

    {"Label11", K::Label, "Dati Obiettivo", nullptr, 584, 12, 83, 16, 0, true, -1, nullptr, 0},
    {"Label8", K::Label, "Selezionare Obiettivo: ", nullptr, 584, 52, 136, 16, 0, true, -1, nullptr,
     0},
    {"dbl1", K::LookupCombo, "", nullptr, 729, 48, 204, 20, 0, true, 13, nullptr, 0},
    {"Label3", K::Label, "Descrizione Obiettivo: ", nullptr, 584, 88, 137, 16, 0, true, -1, nullptr,
     0},
    {"DBEdit1", K::DataEntry, "", nullptr, 729, 88, 264, 22, 0, false, 5, nullptr, 0},
    {"Label2", K::Label, "Seriale: ", nullptr, 584, 120, 49, 16, 0, true, -1, nullptr, 0},
    {"DBEdit2", K::DataEntry, "", nullptr, 729, 118, 120, 22, 0, false, 6, nullptr, 0},
    {"Label4", K::Label, "Apertura:", nullptr, 584, 150, 57, 16, 0, true, -1, nullptr, 0},
    {"DBEdit3", K::DataEntry, "", nullptr, 729, 144, 72, 22, 0, false, 7, nullptr, 0},
    {"Label5", K::Label, "Apertura Max:", nullptr, 584, 178, 86, 16, 0, true, -1, nullptr, 0},
    {"DBEdit4", K::DataEntry, "", nullptr, 729, 176, 72, 22, 0, false, 8, nullptr, 0},
    {"Label6", K::Label, "Focale 35mm:", nullptr, 833, 150, 86, 16, 0, true, -1, nullptr, 0},
    {"DBEdit5", K::DataEntry, "", nullptr, 929, 144, 64, 22, 0, false, 9, nullptr, 0},
    {"Label7", K::Label, "Focale:", nullptr, 833, 178, 44, 16, 0, true, -1, nullptr, 0},
    {"DBEdit6", K::DataEntry, "", nullptr, 929, 172, 64, 22, 0, false, 10, nullptr, 0},
    // Whether lensfun knows the current lens: in the free band under the entries.
    {"lensfunLabel", K::Label, "", nullptr, 584, 204, 410, 18, 0, true, -1, nullptr, 0},
    {"Shape2", K::VerticalLine, "", nullptr, 1000, 34, 1, 238, 0, true, -1, nullptr, 0},
    {"Button6", K::Button, "Nuovo Obiettivo", nullptr, 1017, 48, 144, 25, 0, true, 12, nullptr, 0},
    {"Button9", K::Button, "Modifica Obiettivo", nullptr, 1017, 72, 145, 25, 0, true, 16, nullptr,
     0},
    {"Button5", K::Button, "Conferma", nullptr, 1017, 104, 75, 25, 11, false, 11, nullptr, 0},
    {"Button10", K::Button, "Annulla", nullptr, 1102, 104, 59, 25, 11, false, 20, nullptr, 0},
    {"Button8", K::Button, "Cancella Obiettivo", nullptr, 1017, 173, 144, 25, 0, true, 15, nullptr,
     0},
    {"Button12", K::Button, "Eliminare Lista", nullptr, 1021, 200, 138, 25, 0, true, 33, nullptr,
     0},
    {"Button4", K::Button, "Salva lista obietivi", nullptr, 640, 232, 144, 25, 0, true, 4, nullptr,
     0},
    {"Button11", K::Button, "Carica lista obiettivi", nullptr, 821, 232, 144, 25, 0, true, 23,
     nullptr, 0},
    {"Shape1", K::HorizontalLine, "", nullptr, 590, 280, 572, 1, 0, true, -1, nullptr, 0},

    {"Label10", K::Label, "Dati informazioni di Copyright", nullptr, 584, 288, 180, 16, 0, true, -1,
     nullptr, 0},
    {"aut", K::CheckBox, "Autore :", nullptr, 601, 317, 67, 18, 0, true, 25, nullptr, 0},
    {"Edit1", K::Entry, "", nullptr, 680, 313, 232, 22, 0, true, 26, nullptr, 0},
    {"cop", K::CheckBox, "Copyright", nullptr, 926, 317, 78, 18, 0, true, 31, nullptr, 0},
    {"Image2", K::Logo, ":/pictures/logo.png", nullptr, 1088, 288, 64, 64, 0, true, -1, nullptr, 0},
    {"Label9", K::Label, "Dati Fotocamera Analogica", nullptr, 584, 344, 163, 16, 0, true, -1,
     nullptr, 0},
    {"Cmake", K::CheckBox, "Produttore:", nullptr, 601, 364, 87, 18, 0, false, 27, nullptr, 0},
    {"Edit2", K::Entry, "", nullptr, 696, 360, 145, 22, 0, true, 28, nullptr, 0},
    {"Cmode", K::CheckBox, "Fotocamera:", nullptr, 872, 363, 93, 18, 0, false, 29, nullptr, 0},
    {"Cmodel", K::Entry, "", nullptr, 971, 360, 189, 22, 0, true, 30, nullptr, 0},
    {"Memo2", K::Memo, "", nullptr, 584, 392, 576, 83, 9, true, 32, nullptr, 0},
    {"BitBtn3", K::PictureButton, "Aggiorna Metadati", nullptr, 584, 480, 241, 54, 19, false, 21,
     ":/pictures/refresh.png", 48},
    {"BitBtn2", K::PictureButton, "Esci", nullptr, 1053, 480, 107, 51, 19, true, 19,
     ":/pictures/exit.png", 32},
};
// clang-format on

const WindowSpec window = {419, 307, 1181, 553, "Lentara MAC OS - Ver 2.10 20.09.2021"};

// The readout grid: its rows fixed, the highlight of the selected value red.
QTableView* newGrid(QWidget* parent) {
    auto* grid = new QTableView(parent);
    grid->verticalHeader()->hide();
    // Fixed keeps the user from dragging the borders of rows and columns; code can still set their
    // sizes.
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->setWordWrap(false);
    // Tab leaves the grid like any other control; the arrow keys move within it.
    grid->setTabKeyNavigation(false);
    // One cell is selected at a time, so the red highlight marks a single value and not a whole
    // row.
    grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    QPalette palette = grid->palette();
    // The cells take the window's background colour, so the grid blends into the form instead of
    // standing out as a sheet.
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    palette.setColor(QPalette::Highlight, Qt::red);
    grid->setPalette(palette);
    return grid;
}

// Makes the widget for one row and sets what is particular to its kind; name, geometry, font,
// enabled state and focus are left to buildControls(). The caption is the visible text of labels,
// buttons, tick boxes and plain entries, and a resource path for pictures; the other kinds ignore
// it.
QWidget* createControl(const ControlSpec& spec, QWidget* parent) {
    const QString caption = QString::fromUtf8(spec.caption);
    switch (spec.kind) {
        case K::Panel: {
            auto* panel = new QFrame(parent);
            panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
            return panel;
        }
        case K::Picture:
        case K::Logo: {
            auto* box = new PictureBox(spec.kind == K::Picture ? PictureBox::Fit::KeepAspectCentred
                                                               : PictureBox::Fit::Stretch,
                                       parent);
            // Here the caption is the path to load; QImage gives a null image when it cannot read
            // it.
            box->setPicture(QImage(caption));
            return box;
        }
        case K::CheckList: {
            auto* list = new QListView(parent);
            list->setSelectionMode(QAbstractItemView::SingleSelection);
            // No row opens a text editor, so names cannot be altered in place. Tick boxes still
            // work, because a delegate handles their clicks itself without an editor.
            list->setEditTriggers(QAbstractItemView::NoEditTriggers);
            // Every row is one line of the same font: without this the view measures (shapes)
            // every name of a large folder before showing the first row.
            list->setUniformItemSizes(true);
            return list;
        }
        case K::Label:
            return new QLabel(caption, parent);
        case K::Grid:
            return newGrid(parent);
        case K::Button:
            return new QPushButton(caption, parent);
        case K::PictureButton: {
            auto* button = new QPushButton(QIcon(QString::fromUtf8(spec.icon)), caption, parent);
            // The style's own icon size would apply otherwise; the table asks for 48 pixels on
            // BitBtn3 and 32 on BitBtn1 and BitBtn2.
            button->setIconSize(QSize(spec.iconSize, spec.iconSize));
            return button;
        }
        case K::LookupCombo:
            return new DBLookupComboBox(parent);
        case K::DataEntry:
            return new DBEdit(parent);
        case K::Entry:
            return new QLineEdit(caption, parent);
        case K::CheckBox:
            return new QCheckBox(caption, parent);
        case K::Memo: {
            auto* memo = new QPlainTextEdit(parent);
            memo->setPlainText(noticeText());
            // Read-only: Return inserts no line, the text stays as shipped.
            memo->setReadOnly(true);
            return memo;
        }
        case K::VerticalLine:
        case K::HorizontalLine: {
            auto* line = new QFrame(parent);
            // QFrame draws the line through its middle. Plain with a line width of 1 gives a flat
            // rule that fills the single pixel of width or height in the table.
            line->setFrameStyle((spec.kind == K::VerticalLine ? QFrame::VLine : QFrame::HLine) |
                                QFrame::Plain);
            line->setLineWidth(1);
            return line;
        }
    }
    // Reached only by a kind that has no case above. buildControls() uses the result unchecked, so
    // a new ControlKind needs its own case here.
    return nullptr;
}

}  // namespace

const QList<ControlSpec>& windowControls() { return controls; }

// Searches from the front and compares the text of the names, not their addresses, so a name built
// at run time is found too. The reference points into the constant table, so callers may keep it.
const ControlSpec& controlSpec(const char* name) {
    const auto found = std::find_if(controls.begin(), controls.end(), [name](const ControlSpec& c) {
        return qstrcmp(c.name, name) == 0;
    });
    Q_ASSERT(found != controls.end());
    return *found;
}

const WindowSpec& windowSpec() { return window; }

QString noticeText() {
    return QStringLiteral(
        "Lentara scrive i dati dell'obiettivo nelle foto selezionate per mezzo di exiftool 12.30.\n"
        "Le foto vengono modificate direttamente: conservatene una copia prima di aggiornarle.\n"
        "exiftool e dcraw devono trovarsi nella stessa cartella del programma.\n"
        "Formati accettati: jpg e i RAW ARW, CR2, CR3, CRW, NEF, ORF, RAF, RW2, RWL, X3F, TIF.\n"
        "exiftool \u00A9 Phil Harvey - dcraw \u00A9 Dave Coffin.");
}

// Each call creates a new set of widgets owned by form, directly or through a panel, so the
// returned pointers are good only as long as form lives.
QHash<QString, QWidget*> buildControls(QWidget* form) {
    QHash<QString, QWidget*> byName;
    // Focus order key: the place of the control, or of its panel followed by its own.
    QList<std::pair<std::pair<int, int>, QWidget*>> focusOrder;
    for (const ControlSpec& spec : controls) {
        // The parent is looked up among the controls already made. If its row came later, the
        // lookup would give null and the control would become a window of its own.
        QWidget* parent = spec.parent ? byName.value(QString::fromUtf8(spec.parent)) : form;
        QWidget* control = createControl(spec, parent);
        control->setObjectName(QString::fromUtf8(spec.name));
        // Positions count from the parent's corner. BitBtn1 and the grid lie over Panel1's area
        // but belong to the form; they are visible because their rows follow the panel's.
        control->setGeometry(spec.left, spec.top, spec.width, spec.height);
        // 0 leaves the font as it is; otherwise a copy is changed in size alone, keeping family
        // and weight.
        if (spec.fontPixels > 0) {
            QFont font = control->font();
            font.setPixelSize(spec.fontPixels);
            control->setFont(font);
        }
        control->setEnabled(spec.enabled);
        byName.insert(control->objectName(), control);

        // A tab of -1 keeps a control from taking focus by key or mouse. A panel gets no place of
        // its own either, but its tab number is read below to place its children.
        if (spec.kind == K::Panel || spec.tab < 0) {
            if (spec.kind != K::Panel) control->setFocusPolicy(Qt::NoFocus);
            continue;
        }
        // StrongFocus accepts Tab and clicks but not the wheel. Controls that start disabled get
        // their place as well: Qt passes over them until they are enabled.
        control->setFocusPolicy(Qt::StrongFocus);
        // Controls directly on the form have -1 as second part. clb1, with tab 0 inside Panel1
        // with tab 3, gets {3, 0} and so comes before Button4 with {4, -1}. A panel's children
        // thus stay together, whatever their own numbers are.
        std::pair<int, int> key{spec.tab, -1};
        if (spec.parent) {
            key = {controlSpec(spec.parent).tab, spec.tab};
        }
        focusOrder.append({key, control});
    }
    // Only the keys are compared, not the widget pointers; equal keys would keep the order of the
    // table.
    std::stable_sort(focusOrder.begin(), focusOrder.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Each call links one control to the next, so the pairs must run front to back: for A, B, C
    // first A to B, then B to C.
    for (qsizetype i = 1; i < focusOrder.size(); ++i)
        QWidget::setTabOrder(focusOrder[i - 1].second, focusOrder[i].second);
    return byName;
}
