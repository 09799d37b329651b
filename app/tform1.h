#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>

#include "app/errorguard.h"
#include "app/filechooser.h"
#include "catalogue/lensdatasource.h"
#include "app/toolwait.h"
#include "catalogue/csvdataset.h"
#include "catalogue/jsonvalue.h"
#include "catalogue/lenseditor.h"
#include "photos/photopreview.h"
#include "photos/photoselection.h"

class QAction;
class QCheckBox;
class QCloseEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QResizeEvent;
class QTableView;

class DBEdit;
class DBLookupComboBox;
class Dialogs;
class PictureBox;
class ToolRunner;
struct PhotoCount;

// The program's one window, `Form1`. It builds its controls, connects each to its handler, and
// keeps every handler thin: read the controls, call into the logic, show the outcome. Every
// handler runs inside the error guard, so a failure ends up in the error dialog.
class TForm1 : public QWidget {
    Q_OBJECT
  public:
    // Builds the window and runs the start-up steps (FormCreate) before it is shown. The tool
    // directory ends in "/"; endAtOnce is what Abort in the error dialog does.
    TForm1(Dialogs& dialogs, QString toolDirectory, ToolRunner& runner,
           std::function<void()> endAtOnce = endProgramAtOnce, QWidget* parent = nullptr);
    ~TForm1() override;

    const QString& toolDirectory() const { return toolDirectory_; }
    // Number of ticked photos as of the last recount.
    qint32 checkedcount() const { return photos_.count().checkedcount; }
    // How many recounts have run since start.
    int recounts() const { return photos_.recounts(); }
    // Mode of the lens editor: "new", "upd" or empty.
    const QString& acti() const { return editor_.acti(); }
    // True while a handler waits for an outside tool; input, closing included, waits meanwhile.
    bool toolsRunning() const { return toolsRunning_ > 0; }
    // Process id of the exiftool that serves the readouts; 0 when none runs.
    qint64 readoutProcessId() const { return preview_.readoutProcessId(); }
    // How long a tool may run before the window offers to stop it.
    void setStopOfferDelay(int milliseconds) { stopOfferDelayMs_ = milliseconds; }

    // Handlers, each inside the error guard.
    void Button7Click();  // "Esci": closes the window
    void Button3Click();
    void clb1ClickCheck();
    void clb1SelectionChange();
    void clb1TickAll(bool checked);  // "Seleziona tutte", "Deseleziona tutte"
    void clb1InvertTicks();          // "Inverti selezione"
    void dbl1Change(int index);
    void Button6Click();
    void Button9Click();
    void Button5Click();
    void Button10Click();
    void Button8Click();
    void Button12Click();
    void Button4Click();
    void Button11Click();
    void BitBtn3Click();
    // Imports a lens list file and keeps its document in `d`; throws to the handler that calls it.
    void OpenFile(const QString& path);

    // Controls, named as the window's layout names them.
    QFrame* Panel1;
    PictureBox* Image1;
    QListView* clb1;
    QLabel* Label1;
    QTableView* RxDBVerticalGrid1;
    QPushButton* BitBtn1;
    QLabel* Label11;
    QLabel* Label8;
    DBLookupComboBox* dbl1;
    QLabel* Label3;
    DBEdit* DBEdit1;
    QLabel* Label2;
    DBEdit* DBEdit2;
    QLabel* Label4;
    DBEdit* DBEdit3;
    QLabel* Label5;
    DBEdit* DBEdit4;
    QLabel* Label6;
    DBEdit* DBEdit5;
    QLabel* Label7;
    DBEdit* DBEdit6;
    QFrame* Shape2;
    QPushButton* Button6;
    QPushButton* Button9;
    QPushButton* Button5;
    QPushButton* Button10;
    QPushButton* Button8;
    QPushButton* Button12;
    QPushButton* Button4;
    QPushButton* Button11;
    QFrame* Shape1;
    QLabel* Label10;
    QCheckBox* aut;
    QLineEdit* Edit1;
    QCheckBox* cop;
    PictureBox* Image2;
    QLabel* Label9;
    QCheckBox* Cmake;
    QLineEdit* Edit2;
    QCheckBox* Cmode;
    QLineEdit* Cmodel;
    QPlainTextEdit* Memo2;
    QPushButton* BitBtn3;
    QPushButton* BitBtn2;
    // The photo list's context menu (right click or the menu key); Ctrl+A ticks all there.
    QMenu* clb1Menu;
    QAction* tickAllAction;
    QAction* untickAllAction;
    QAction* invertTicksAction;

    // Components without a face, named as the window's layout names them.
    CsvDataset list;  // the lens catalogue
    LensDataSource DataSource1;

  private:
    ErrorGuard guard_;
    LensEditor editor_;
    PhotoPreview preview_;
    PhotoSelection photos_;

  public:
    const CsvDataset& exif;      // the readout of the selected photo
    ExifGridModel& DataSource2;  // shows `exif` in the readout grid
    const FolderLister& FLB1;    // its directory is the photo folder
    FileChooser sd1;             // photo folder
    FileChooser sv1;             // lens list export
    FileChooser odob;            // lens list import

    // The copy of the default picture taken at start-up; null once the window has closed.
    QImage img_def;
    // The lens list document read by the last import.
    JsonValue d;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void FormCreate();
    void FormClose();
    void takeControls();
    void connectHandlers();
    void connectLensData();
    void connectPhotos();
    void connectTickCommands();
    void showEditorState();
    void showOutcome(const EditorOutcome& outcome);
    void showCount(const PhotoCount& count);
    void applyUpdateButtonRule();

    Dialogs& dialogs_;
    QString toolDirectory_;
    ToolRunner& runner_;
    bool closed_ = false;
    int toolsRunning_ = 0;
    int stopOfferDelayMs_ = ToolWait::defaultStopOfferDelayMs;
};
