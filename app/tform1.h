#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "app/errorguard.h"
#include "app/filechooser.h"
#include "app/rundialogs.h"
#include "catalogue/lensdatasource.h"
#include "catalogue/lenseditor.h"
#include "catalogue/lensrecognition.h"
#include "catalogue/lenssuggestions.h"
#include "formats/csvdataset.h"
#include "formats/jsonvalue.h"
#include "metadata/rununderway.h"
#include "photos/photopreview.h"
#include "photos/photoselection.h"
#include "snapshot/undohistory.h"
#include "writing/warmexiftools.h"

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
class LensfunDatabase;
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
    // directory ends in "/"; lenses is lensfun's database, which the window starts loading;
    // endAtOnce is what Abort in the error dialog does.
    TForm1(Dialogs& dialogs, QString toolDirectory, ToolRunner& runner, LensfunDatabase& lenses,
           std::function<void()> endAtOnce = endProgramAtOnce, QWidget* parent = nullptr);
    ~TForm1() override;

    // Number of ticked photos as of the last recount.
    qint32 checkedcount() const { return photos_.count().checkedcount; }
    // How many recounts have run since start.
    int recounts() const { return photos_.recounts(); }
    // Mode of the lens editor: "new", "upd" or empty.
    const QString& acti() const { return editor_.acti(); }
    // True from the start of an update run or of its undo to the closing message; the window
    // takes no input then.
    bool updateRunning() const { return run_.active(); }
    // True while the selected photo's picture or readout is still to come.
    bool previewBusy() const { return preview_.busy(); }
    // Process id of the exiftool that serves the readouts; 0 when none runs.
    qint64 readoutProcessId() const { return preview_.readoutProcessId(); }
    // How long one tool run may last before the window offers to stop it.
    void setStopOfferDelay(int milliseconds) { preview_.setHangDelay(milliseconds); }
    // How long after start-up the window looks for what a program that died left behind.
    static constexpr int kLeftoversDelayMs = 500;
    // How many exiftool processes share an update run's photos.
    void setUpdateProcesses(int processes) { run_.setProcesses(processes); }

    // Handlers, named as the window's layout names them. Each runs inside the error guard, but
    // Button7Click: closing goes through closeEvent, which runs its own steps inside it.
    void Button7Click();    // "Esci" (BitBtn2): closes the window
    void Button3Click();    // "Seleziona Cartella" (BitBtn1): chooses the photo folder and lists it
    void clb1ClickCheck();  // a photo ticked or unticked: recounts and shows the count
    void clb1SelectionChange();      // a photo selected: shows its preview and EXIF readout
    void clb1TickAll(bool checked);  // "Seleziona tutte", "Deseleziona tutte"
    void clb1InvertTicks();          // "Inverti selezione"
    void dbl1Change(int index);      // a lens chosen in the lens selector
    void Button6Click();             // "Nuovo Obiettivo": starts a new lens in the entries
    void Button9Click();             // "Modifica Obiettivo": opens the selected lens for changes
    void Button5Click();             // "Conferma": saves the new or changed lens
    void Button10Click();            // "Annulla": drops the new or changed lens
    void Button8Click();             // "Cancella Obiettivo": deletes the selected lens
    void Button12Click();            // "Eliminare Lista": empties the catalogue
    void Button4Click();             // "Salva lista obietivi": exports the catalogue as a lens list
    void Button11Click();            // "Carica lista obiettivi": imports a lens list
    void BitBtn3Click();             // "Aggiorna Metadati": writes the lens into the ticked photos
    void undoLastUpdate();  // "Annulla l'ultimo aggiornamento": puts the photos back as before
    // Imports a lens list file and keeps its document in `d`; throws to the handler that calls it.
    void OpenFile(const QString& path);

    // Controls, named as the window's layout names them.
    QFrame* Panel1;                 // the left panel: preview, photo list, readout
    PictureBox* Image1;             // the selected photo's preview
    QListView* clb1;                // the photo list, each photo with its tick box
    QLabel* Label1;                 // "Foto selezionate: 0": the count of ticked photos
    QTableView* RxDBVerticalGrid1;  // the selected photo's EXIF readout
    QPushButton* BitBtn1;           // "Seleziona Cartella"
    QLabel* Label11;                // "Dati Obiettivo"
    QLabel* Label8;                 // "Selezionare Obiettivo: "
    DBLookupComboBox* dbl1;         // the lens selector: the catalogue's lenses by description
    QLabel* Label3;                 // "Descrizione Obiettivo: "
    DBEdit* DBEdit1;                // the lens description
    QLabel* Label2;                 // "Seriale: "
    DBEdit* DBEdit2;                // the lens serial number
    QLabel* Label4;                 // "Apertura:"
    DBEdit* DBEdit3;                // the aperture (f-number)
    QLabel* Label5;                 // "Apertura Max:"
    DBEdit* DBEdit4;                // the maximum aperture
    QLabel* Label6;                 // "Focale 35mm:"
    DBEdit* DBEdit5;                // the focal length in 35 mm film
    QLabel* Label7;                 // "Focale:"
    DBEdit* DBEdit6;                // the focal length
    QLabel* lensfunLabel;           // whether lensfun recognises the current lens's description
    QFrame* Shape2;                 // the line before the editor buttons
    QPushButton* Button6;           // "Nuovo Obiettivo"
    QPushButton* Button9;           // "Modifica Obiettivo"
    QPushButton* Button5;           // "Conferma"
    QPushButton* Button10;          // "Annulla"
    QPushButton* Button8;           // "Cancella Obiettivo"
    QPushButton* Button12;          // "Eliminare Lista"
    QPushButton* Button4;           // "Salva lista obietivi"
    QPushButton* Button11;          // "Carica lista obiettivi"
    QFrame* Shape1;                 // the line above the copyright data
    QLabel* Label10;                // "Dati informazioni di Copyright"
    QCheckBox* aut;                 // "Autore :": writes the author name of Edit1
    QLineEdit* Edit1;               // the author name
    QCheckBox* cop;                 // "Copyright": writes the rights notice with the author name
    PictureBox* Image2;             // the program's logo
    QLabel* Label9;                 // "Dati Fotocamera Analogica"
    // The analogue camera area: the boxes are enabled only while every listed photo keeps it;
    // the update run reads none of the four.
    QCheckBox* Cmake;       // "Produttore:"
    QLineEdit* Edit2;       // the analogue camera's make
    QCheckBox* Cmode;       // "Fotocamera:"
    QLineEdit* Cmodel;      // the analogue camera's model
    QPlainTextEdit* Memo2;  // the notice text
    QPushButton* BitBtn3;   // "Aggiorna Metadati"
    QPushButton* BitBtn2;   // "Esci"
    // The photo list's context menu (right click or the menu key); Ctrl+A ticks all there.
    QMenu* clb1Menu;
    QAction* tickAllAction;
    QAction* untickAllAction;
    QAction* invertTicksAction;
    QAction* undoAction;  // "Annulla l'ultimo aggiornamento", Ctrl+Z there too

    // Components without a face, named as the window's layout names them.
    CsvDataset list;             // the lens catalogue
    LensDataSource DataSource1;  // binds the catalogue to dbl1 and DBEdit1 to DBEdit6

  private:
    ErrorGuard guard_;
    LensEditor editor_;
    LensRecognition lensRecognition_;
    LensSuggestions lensSuggestions_;  // offered in DBEdit1 while a description is typed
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
    void takeLeftovers();
    void takeControls();
    void connectHandlers();
    void connectLensData();
    void connectPhotos();
    void connectTickCommands();
    void showEditorState();
    void showRecognition();
    void showOutcome(const EditorOutcome& outcome);
    void showCount(const PhotoCount& count);
    void applyUpdateButtonRule();
    RunUnderWay::Confirm confirmRun();
    void runFinished(const RunUnderWay::Outcome& outcome);
    void showUpdateOutcome(const UpdateResult& result);
    void showUndoOutcome(const UndoResult& result);
    void holdForRun(int total, const UpdateProgress::Label& label);
    void releaseAfterRun();
    void showUndoState();
    void reportFailure(const QString& message);
    void reportHeldFailures();
    void showBusyCursor(bool busy);

    Dialogs& dialogs_;
    QString toolDirectory_;
    ToolRunner& runner_;
    LensfunDatabase& lenses_;
    UndoHistory undoHistory_;
    // The update run's and the undo's exiftools, kept running from the first tick to the end.
    WarmExiftools writers_;
    bool closed_ = false;
    bool closeAfterRun_ = false;  // a close asked for during the update run or its undo
    bool busyCursor_ = false;
    StopOffer stopOffer_;  // offers to stop the selected photo's hung tools
    // Failures of the preview that came while a run held the window, told after its message.
    QStringList heldFailures_;
    RunUnderWay run_;                                 // the update run or the undo under way
    std::unique_ptr<UpdateProgress> updateProgress_;  // its progress dialog
};
