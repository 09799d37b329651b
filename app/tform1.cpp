#include "app/tform1.h"

#include <optional>
#include <stdexcept>
#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTableView>
#include <QTimer>

#include "app/dbedit.h"
#include "app/dblookupcombobox.h"
#include "app/dialogs.h"
#include "app/formlayout.h"
#include "app/phototickdelegate.h"
#include "app/picturebox.h"
#include "app/rundialogs.h"
#include "catalogue/lenscatalogue.h"
#include "catalogue/lenslist.h"
#include "formats/failure.h"
#include "metadata/undorun.h"
#include "metadata/updaterun.h"
#include "photos/previewcommands.h"
#include "snapshot/exactvalues.h"
#include "tools/runfiles.h"
#include "tools/toolrunner.h"

namespace {

QString startPath() {
    return QCoreApplication::instance() ? QCoreApplication::arguments().value(0) : QString();
}

}  // namespace

TForm1::TForm1(Dialogs& dialogs, QString toolDirectory, ToolRunner& runner, LensfunDatabase& lenses,
               std::function<void()> endAtOnce, QWidget* parent)
    : QWidget(parent),
      list(QStringLiteral("list"), lenscatalogue::listSettings()),
      DataSource1(list),
      guard_(dialogs, programNameFromStartPath(startPath()), std::move(endAtOnce)),
      editor_(list, DataSource1.selector()),
      lensRecognition_(list, lenses),
      lensSuggestions_(lenses, DataSource1),
      preview_(runner, runner.temporaryDirectory()),
      exif(preview_.exif()),
      DataSource2(preview_.grid()),
      FLB1(photos_.lister()),
      sd1(FileChooser::Kind::Folder, dialogs),
      sv1(FileChooser::Kind::SaveFile, dialogs),
      odob(FileChooser::Kind::OpenFile, dialogs),
      dialogs_(dialogs),
      toolDirectory_(std::move(toolDirectory)),
      runner_(runner),
      lenses_(lenses),
      undoHistory_(toolDirectory_, runner.temporaryDirectory()),
      writers_(runner, exactValuesConfigText(), UpdateRun::defaultProcesses()),
      stopOffer_(this, [this] { preview_.cancel(); }),
      run_(runner, writers_, undoHistory_) {
    setObjectName(QStringLiteral("Form1"));
    const WindowSpec& spec = windowSpec();
    setWindowTitle(QString::fromUtf8(spec.caption));
    setGeometry(spec.left, spec.top, spec.width, spec.height);
    takeControls();
    connectHandlers();
    connectLensData();
    connectPhotos();
    guard_.run([this] { FormCreate(); });
}

TForm1::~TForm1() {
    showBusyCursor(false);
    // The controls go first, while the logic they show and report to is still alive.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

void TForm1::takeControls() {
    const QHash<QString, QWidget*> controls = buildControls(this);
    const auto take = [&controls](auto*& field, const char* name) {
        using Control = std::remove_reference_t<decltype(*field)>;
        field = qobject_cast<Control*>(controls.value(QString::fromLatin1(name)));
        Q_ASSERT_X(field, name, "the layout has no control of this name and kind");
    };
    take(Panel1, "Panel1");
    take(Image1, "Image1");
    take(clb1, "clb1");
    take(Label1, "Label1");
    take(RxDBVerticalGrid1, "RxDBVerticalGrid1");
    take(BitBtn1, "BitBtn1");
    take(Label11, "Label11");
    take(Label8, "Label8");
    take(dbl1, "dbl1");
    take(Label3, "Label3");
    take(DBEdit1, "DBEdit1");
    take(Label2, "Label2");
    take(DBEdit2, "DBEdit2");
    take(Label4, "Label4");
    take(DBEdit3, "DBEdit3");
    take(Label5, "Label5");
    take(DBEdit4, "DBEdit4");
    take(Label6, "Label6");
    take(DBEdit5, "DBEdit5");
    take(Label7, "Label7");
    take(DBEdit6, "DBEdit6");
    take(lensfunLabel, "lensfunLabel");
    take(Shape2, "Shape2");
    take(Button6, "Button6");
    take(Button9, "Button9");
    take(Button5, "Button5");
    take(Button10, "Button10");
    take(Button8, "Button8");
    take(Button12, "Button12");
    take(Button4, "Button4");
    take(Button11, "Button11");
    take(Shape1, "Shape1");
    take(Label10, "Label10");
    take(aut, "aut");
    take(Edit1, "Edit1");
    take(cop, "cop");
    take(Image2, "Image2");
    take(Label9, "Label9");
    take(Cmake, "Cmake");
    take(Edit2, "Edit2");
    take(Cmode, "Cmode");
    take(Cmodel, "Cmodel");
    take(Memo2, "Memo2");
    take(BitBtn3, "BitBtn3");
    take(BitBtn2, "BitBtn2");
}

void TForm1::connectHandlers() {
    connect(BitBtn2, &QPushButton::clicked, this, &TForm1::Button7Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(dbl1, &DBLookupComboBox::chosen, this, &TForm1::dbl1Change);
    connect(Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
    connect(Button9, &QPushButton::clicked, this, &TForm1::Button9Click);
    connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    connect(Button10, &QPushButton::clicked, this, &TForm1::Button10Click);
    connect(Button8, &QPushButton::clicked, this, &TForm1::Button8Click);
    connect(Button12, &QPushButton::clicked, this, &TForm1::Button12Click);
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(Button11, &QPushButton::clicked, this, &TForm1::Button11Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TForm1::BitBtn3Click);
    connect(&run_, &RunUnderWay::progress, this, [this](int done) {
        if (updateProgress_) updateProgress_->setDone(done);
    });
    connect(&run_, &RunUnderWay::finished, this, &TForm1::runFinished);

    // The Quit command: the standard shortcut here; on macOS the application menu's Quit asks
    // every window to close, which reaches closeEvent the same way.
    addQuitShortcut(this, this)->setObjectName(QStringLiteral("quitShortcut"));
}

void TForm1::connectLensData() {
    LensSelector& selector = DataSource1.selector();
    const auto showItems = [this, &selector] {
        const QSignalBlocker blocker(dbl1);
        dbl1->clear();
        for (int i = 0; i < selector.count(); ++i) dbl1->addItem(selector.text(i));
    };
    const auto showSelection = [this, &selector] {
        const QSignalBlocker blocker(dbl1);
        dbl1->setCurrentIndex(selector.itemIndex());
        dbl1->setEditText(selector.currentText());
    };
    connect(&selector, &LensSelector::itemsChanged, this, showItems);
    connect(&selector, &LensSelector::selectionChanged, this, showSelection);
    // Every change of the catalogue (a lens pending, saved, dropped, deleted, cleared, imported)
    // or of the selection re-applies the update button rule.
    connect(&selector, &LensSelector::selectionChanged, this, &TForm1::applyUpdateButtonRule);
    connect(&list, &CsvDataset::changed, this, &TForm1::applyUpdateButtonRule);
    // Typed text chooses nothing: whatever Qt made of it, the selector shows the current lens.
    connect(dbl1, &DBLookupComboBox::notChosen, this, showSelection);
    connect(dbl1->lineEdit(), &QLineEdit::editingFinished, this, showSelection);
    showItems();
    showSelection();

    DBEdit* const entries[] = {DBEdit1, DBEdit2, DBEdit3, DBEdit4, DBEdit5, DBEdit6};
    for (std::size_t i = 0; i < lensEntries.size(); ++i) {
        DBEdit* entry = entries[i];
        Q_ASSERT(entry->objectName() == QLatin1String(lensEntries[i].objectName));
        EntryBinding& binding = DataSource1.entry(i);
        const auto show = [entry, &binding] {
            if (entry->text() != binding.text()) entry->setText(binding.text());
        };
        connect(&binding, &EntryBinding::textChanged, entry, show);
        connect(entry, &DBEdit::textTyped, this, [this, &binding](const QString& text) {
            guard_.run([&] { binding.edited(text); });
        });
        connect(entry, &DBEdit::focusLeft, this,
                [this, &binding] { guard_.run([&] { binding.commit(); }); });
        connect(entry, &DBEdit::returnKeyPressed, this,
                [this, &binding] { guard_.run([&] { binding.commit(); }); });
        connect(entry, &DBEdit::escapeKeyPressed, this,
                [this, &binding] { guard_.run([&] { binding.escape(); }); });
        show();
    }
    connect(&editor_, &LensEditor::stateChanged, this, &TForm1::showEditorState);

    // lensfun's names offered while a description is typed, and whether it knows the lens.
    DBEdit1->setSuggestions(&lensSuggestions_, LensSuggestions::maxRows);
    connect(DBEdit1, &DBEdit::textTyped, this,
            [this](const QString& text) { guard_.run([&] { lensSuggestions_.typed(text); }); });
    connect(DBEdit1, &DBEdit::suggestionChosen, this,
            [this](int row) { guard_.run([&] { lensSuggestions_.choose(row); }); });
    connect(&lensRecognition_, &LensRecognition::captionChanged, this, &TForm1::showRecognition);
    showRecognition();
}

void TForm1::connectPhotos() {
    PhotoList& photoList = photos_.photos();
    // The view shows the list's own selection: a click and the program's changes (a scan, the
    // end of an update run) alike reach the selection handler once.
    clb1->setModel(&photoList);
    QItemSelectionModel* const viewsOwn = clb1->selectionModel();
    clb1->setSelectionModel(&photoList.selectionModel());
    delete viewsOwn;
    connect(&photoList, &PhotoList::selectedChanged, this, [this] { clb1SelectionChange(); });
    connect(&photoList, &PhotoList::tickedByUser, this, [this] { clb1ClickCheck(); });
    clb1->setItemDelegate(new PhotoTickDelegate(clb1));
    connectTickCommands();

    RxDBVerticalGrid1->setModel(&preview_.grid());
    RxDBVerticalGrid1->setColumnWidth(ExifGridModel::LabelColumn, ExifGridModel::labelColumnWidth);
    RxDBVerticalGrid1->setColumnWidth(ExifGridModel::ValueColumn, ExifGridModel::valueColumnWidth);
    RxDBVerticalGrid1->verticalHeader()->setDefaultSectionSize(ExifGridModel::rowHeight);
    RxDBVerticalGrid1->verticalHeader()->setMinimumSectionSize(ExifGridModel::rowHeight);

    preview_.setPictureBox(Image1->size() * devicePixelRatio());
    connect(&preview_, &PhotoPreview::pictureChanged, Image1, &PictureBox::setPicture);
    // The preview works beside the window: the busy cursor shows meanwhile, a hung tool can be
    // stopped, and a failure of the photo shown reaches the error dialog.
    connect(&preview_, &PhotoPreview::busyChanged, this, &TForm1::showBusyCursor);
    connect(&preview_, &PhotoPreview::hungChanged, this,
            [this](bool hung) { stopOffer_.setOffered(hung && !updateRunning()); });
    connect(&preview_, &PhotoPreview::failed, this, &TForm1::reportFailure);
}

void TForm1::connectTickCommands() {
    clb1Menu = new QMenu(clb1);
    clb1Menu->setObjectName(QStringLiteral("clb1Menu"));
    const auto command = [this](const char* name, const char* caption, auto handler) {
        QAction* action = clb1Menu->addAction(QString::fromUtf8(caption));
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    tickAllAction = command("tickAllAction", "Seleziona tutte", [this] { clb1TickAll(true); });
    untickAllAction =
        command("untickAllAction", "Deseleziona tutte", [this] { clb1TickAll(false); });
    invertTicksAction =
        command("invertTicksAction", "Inverti selezione", [this] { clb1InvertTicks(); });
    // Select All (Cmd+A on macOS) while the list has the focus; the list's own binding of the
    // keys would only select its one line.
    tickAllAction->setShortcut(QKeySequence::SelectAll);
    tickAllAction->setShortcutContext(Qt::WidgetShortcut);
    clb1->addAction(tickAllAction);
    undoAction = command("undoAction", "", [this] { undoLastUpdate(); });
    undoAction->setText(undoMenuText());
    undoAction->setShortcut(QKeySequence::Undo);
    undoAction->setShortcutContext(Qt::WidgetShortcut);
    clb1->addAction(undoAction);
    // The file may come or go behind the window's back (another Lentara, a restart).
    connect(clb1Menu, &QMenu::aboutToShow, this, &TForm1::showUndoState);
    showUndoState();

    clb1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(clb1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The list reports the place in its viewport.
        clb1Menu->popup(clb1->viewport()->mapToGlobal(at));
    });
}

void TForm1::FormCreate() {
    img_def = Image1->picture().copy();
    preview_.setDefaultPicture(img_def);
    lenscatalogue::loadAtStart(list, toolDirectory_);
    showUndoState();
    // What a program that died left in the temporary directory waits until the window is up.
    QTimer::singleShot(kLeftoversDelayMs, this,
                       [this] { guard_.run([this] { takeLeftovers(); }); });
}

void TForm1::takeLeftovers() {
    // An update run this program did not live to end still leaves what it wrote undoable.
    for (const QString& failure : undoHistory_.recoverCrashedRuns()) dialogs_.showNotice(failure);
    removeOrphanRunFiles(runner_.temporaryDirectory());
    showUndoState();
}

void TForm1::FormClose() {
    lenscatalogue::saveAtClose(list, toolDirectory_);
    list.close();
    img_def = QImage();
    writers_.stop();
}

void TForm1::closeEvent(QCloseEvent* event) {
    // Closing during an update run stops it as "Interrompi" does; the window closes once the
    // run's outcome has been applied and told.
    if (updateRunning()) {
        event->ignore();
        closeAfterRun_ = true;
        if (updateProgress_)
            updateProgress_->stop();
        else
            run_.cancel();
        return;
    }
    // Once closed, a further request (the application quitting after the window) writes nothing.
    if (closed_) {
        event->accept();
        return;
    }
    if (!guard_.run([this] { FormClose(); })) {
        event->ignore();
        return;
    }
    closed_ = true;
    preview_.endReadout();
    stopOffer_.setOffered(false);
    event->accept();
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Panel1->resize(Panel1->width(), height());
}

void TForm1::showEditorState() {
    const EditorState& state = editor_.state();
    Button6->setEnabled(state.newLens);
    Button9->setEnabled(state.editLens);
    Button8->setEnabled(state.deleteLens);
    Button5->setEnabled(state.confirm);
    Button10->setEnabled(state.cancel);
    DBEdit1->setEnabled(state.description);
    for (DBEdit* entry : {DBEdit2, DBEdit3, DBEdit4, DBEdit5, DBEdit6})
        entry->setEnabled(state.lensValues);
}

void TForm1::showRecognition() {
    const QString& caption = lensRecognition_.caption();
    // A long maker and name are cut at the label's end; the whole line shows on hovering.
    lensfunLabel->setText(
        lensfunLabel->fontMetrics().elidedText(caption, Qt::ElideRight, lensfunLabel->width()));
    lensfunLabel->setToolTip(caption);
}

void TForm1::showOutcome(const EditorOutcome& outcome) {
    if (outcome.focusDescription) DBEdit1->setFocus();
    if (outcome.message) dialogs_.showMessage(*outcome.message);
}

void TForm1::showCount(const PhotoCount& count) {
    Label1->setText(count.caption);
    // The count must stay readable in the label's fixed width: a longer caption gets a smaller
    // font rather than losing its digits.
    QFont font = Label1->font();
    font.setPixelSize(controlSpec("Label1").fontPixels);
    while (font.pixelSize() > 8 &&
           QFontMetrics(font).horizontalAdvance(count.caption) > Label1->width())
        font.setPixelSize(font.pixelSize() - 1);
    Label1->setFont(font);
    applyUpdateButtonRule();
    // A photo ticked: a run may come, and its exiftools are started now, beside the window.
    if (count.checkedcount > 0 && !updateRunning()) writers_.warmUp();
    Cmake->setEnabled(count.analog);
    Cmode->setEnabled(count.analog);
    if (!count.analog) {
        Cmake->setChecked(false);
        Cmode->setChecked(false);
    }
}

void TForm1::applyUpdateButtonRule() {
    BitBtn3->setEnabled(updateButtonEnabled(checkedcount(), DataSource1.selector()));
}

void TForm1::Button7Click() { close(); }

void TForm1::Button3Click() {
    guard_.run([this] {
        const bool chosen = sd1.execute();
        if (photos_.scan(chosen ? std::optional(sd1.fileName()) : std::nullopt))
            showCount(photos_.count());
    });
}

void TForm1::clb1ClickCheck() {
    guard_.run([this] { showCount(photos_.recount()); });
}

void TForm1::clb1SelectionChange() {
    guard_.run([this] {
        const PhotoList& photoList = photos_.photos();
        const int row = photoList.selected();
        // A photo that cannot be shown is told as the preview's later failures are: the user may
        // be walking the list with keys meant for it.
        try {
            preview_.selectionChanged(FLB1.directory(),
                                      row < 0 ? std::nullopt : std::optional(photoList.name(row)));
        } catch (const std::runtime_error& error) {
            reportFailure(QString::fromUtf8(error.what()));
        }
    });
}

void TForm1::clb1TickAll(bool checked) {
    guard_.run([this, checked] { photos_.photos().tickAll(checked); });
}

void TForm1::clb1InvertTicks() {
    guard_.run([this] { photos_.photos().invertTicks(); });
}

void TForm1::dbl1Change(int index) {
    guard_.run([this, index] {
        showOutcome(editor_.chooseLens(index));
        applyUpdateButtonRule();
    });
}

void TForm1::Button6Click() {
    guard_.run([this] { showOutcome(editor_.newLens()); });
}

void TForm1::Button9Click() {
    guard_.run([this] { showOutcome(editor_.editLens()); });
}

void TForm1::Button5Click() {
    guard_.run([this] { showOutcome(editor_.confirm()); });
}

void TForm1::Button10Click() {
    guard_.run([this] { showOutcome(editor_.cancel()); });
}

void TForm1::Button8Click() {
    guard_.run([this] { showOutcome(editor_.deleteLens()); });
}

void TForm1::Button12Click() {
    guard_.run([this] { lenscatalogue::clearList(list, toolDirectory_); });
}

void TForm1::Button4Click() {
    guard_.run([this] {
        // Work on a closed catalogue fails before any dialog is shown.
        if (!list.active()) list.first();
        if (sv1.execute()) LensList::exportCatalogue(list, sv1.fileName());
    });
}

void TForm1::Button11Click() {
    guard_.run([this] {
        if (odob.execute()) OpenFile(odob.fileName());
    });
}

// `d` takes the new document only once its import has succeeded: a refused file changes nothing.
void TForm1::OpenFile(const QString& path) {
    const int added = LensList::importFile(list, path, d);
    dialogs_.showMessage(LensList::importCompletedMessage(added));
}

void TForm1::BitBtn3Click() {
    guard_.run([this] {
        if (updateRunning()) return;
        // The button's state is no guard: only a selected lens as stored is ever written.
        const LensSelector& selector = DataSource1.selector();
        if (const std::optional<QString> refusal = selectedLensRefusal(selector)) {
            dialogs_.showMessage(*refusal);
            return;
        }
        const UpdateRequest request =
            updateRequest(list, *selector.selectedRecord(), lenses_,
                          {aut->isChecked(), cop->isChecked(), Edit1->text()}, FLB1.directory(),
                          photos_.photos());

        run_.startUpdate(request, confirmRun());
    });
}

// From "Yes" on, the progress dialog holds the window until the closing message.
RunUnderWay::Confirm TForm1::confirmRun() {
    return [this](const QString& title, const QString& text, int total,
                  RunUnderWay::ProgressText progressText) {
        if (dialogs_.confirm(title, text) != Dialogs::Yes) return false;
        holdForRun(total, progressText);
        return true;
    };
}

void TForm1::runFinished(const RunUnderWay::Outcome& outcome) {
    setEnabled(true);  // the closing message, modal, is the window's own
    guard_.run([this, &outcome] {
        if (outcome.update) showUpdateOutcome(*outcome.update);
        if (outcome.undo) showUndoOutcome(*outcome.undo);
    });
    releaseAfterRun();
}

void TForm1::showUpdateOutcome(const UpdateResult& result) {
    switch (result.kind) {
        case UpdateResult::Kind::NotStarted:
            fail(result.message);
        case UpdateResult::Kind::Cancelled:
        case UpdateResult::Kind::NothingTicked:
            dialogs_.showMessage(result.message);
            return;
        case UpdateResult::Kind::Finished:
            break;
    }
    photos_.applyUpdate(result.written, result.allWritten());
    if (result.details.isEmpty())
        dialogs_.showMessage(result.message);
    else
        dialogs_.showReport(result.message, result.details);
    if (result.allWritten())
        applyUpdateButtonRule();
    else
        showCount(photos_.count());  // the photos that failed stay ticked: one click retries
    preview_.selectionChanged(FLB1.directory(), std::nullopt);
}

void TForm1::undoLastUpdate() {
    guard_.run([this] {
        if (updateRunning()) return;
        // A run whose exiftools had not ended at start may be done now.
        for (const QString& failure : undoHistory_.recoverCrashedRuns())
            dialogs_.showMessage(failure);
        run_.startUndo(confirmRun());
    });
}

void TForm1::showUndoOutcome(const UndoResult& result) {
    if (result.kind == UndoResult::Kind::NotStarted) fail(result.message);
    // The ticks stay: they are the user's choice for the next run, not the photos' state.
    if (result.details.isEmpty())
        dialogs_.showMessage(result.message);
    else
        dialogs_.showReport(result.message, result.details);
    // The selected photo is read again: its readout shows what the undo put back.
    if (result.kind == UndoResult::Kind::Finished) clb1SelectionChange();
}

// From "Yes" on, the progress dialog holds the window until the closing message: disabled, so
// nothing reaches the window by any way. The selected photo's tools stop with the window held:
// nothing of theirs opens over the run's dialogs.
void TForm1::holdForRun(int total, const UpdateProgress::Label& label) {
    setEnabled(false);
    if (preview_.busy()) preview_.cancel();
    stopOffer_.setOffered(false);
    updateProgress_ =
        std::make_unique<UpdateProgress>(this, total, label, [this] { run_.cancel(); });
}

// After the run's closing message, which opens over the progress dialog: what the preview held
// back is told, and a close asked for meanwhile goes ahead.
void TForm1::releaseAfterRun() {
    updateProgress_.reset();
    showUndoState();
    reportHeldFailures();
    if (std::exchange(closeAfterRun_, false)) close();
}

void TForm1::showUndoState() {
    const UndoHistory::State state = undoHistory_.state();
    undoAction->setEnabled(state.possible);
    undoAction->setText(state.whyNot.isEmpty() ? undoMenuText()
                                               : undoUnavailableMenuText(state.whyNot));
}

void TForm1::reportFailure(const QString& message) {
    if (updateRunning())
        heldFailures_ << message;
    else
        guard_.reportLater(message);
}

void TForm1::reportHeldFailures() {
    for (const QString& message : std::exchange(heldFailures_, {})) guard_.reportLater(message);
}

void TForm1::showBusyCursor(bool busy) {
    if (busy == busyCursor_) return;
    busyCursor_ = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QApplication::restoreOverrideCursor();
}
