#pragma once

#include <QObject>
#include <QString>

#include <optional>

#include "catalogue/csvdataset.h"
#include "catalogue/lensselector.h"

// Enabled states of the editor's controls, named after the widgets.
struct EditorState {
    bool button6 = true;    // "Nuovo Obiettivo"
    bool button9 = true;    // "Modifica Obiettivo"
    bool button8 = true;    // "Cancella Obiettivo"
    bool button5 = false;   // "Conferma"
    bool button10 = false;  // "Annulla"
    bool dbEdit1 = false;   // description entry
    bool dbEdit2to6 = false;

    friend bool operator==(const EditorState&, const EditorState&) = default;
};

// What a handler asks of the window besides applying state().
struct EditorOutcome {
    std::optional<QString> message;  // for the message box
    bool focusDescription = false;   // move the keyboard focus to DBEdit1
};

// The lens editor: the handlers of the selector and of the five buttons, and the mode `acti`.
// A handler that fails throws; what it changed before stays changed, and stateChanged() has
// already told the window.
class LensEditor : public QObject {
    Q_OBJECT
  public:
    static inline const QString inserted = QStringLiteral("Obiettivo Inserito");
    static inline const QString updated = QStringLiteral("Obiettivo aggiornato");
    static inline const QString cancelled = QStringLiteral("Operazione annullata");
    static inline const QString duplicate = QStringLiteral(
        "Esiste già un obiettivo con questa descrizione. Correggere la descrizione o premere "
        "Annulla.");

    LensEditor(CsvDataset& list, LensSelector& selector, QObject* parent = nullptr);

    const EditorState& state() const { return state_; }
    // "new" after "Nuovo Obiettivo", "upd" after "Modifica Obiettivo", empty before either.
    const QString& acti() const { return acti_; }

    EditorOutcome dbl1Change(int index);  // an entry of the selector was chosen
    EditorOutcome button6Click();         // "Nuovo Obiettivo"
    EditorOutcome button9Click();         // "Modifica Obiettivo"
    EditorOutcome button5Click();         // "Conferma"
    EditorOutcome button10Click();        // "Annulla"
    EditorOutcome button8Click();         // "Cancella Obiettivo"

  signals:
    void stateChanged();

  private:
    void setState(const EditorState& state);
    void setIdleButtons();

    CsvDataset& list_;
    LensSelector& selector_;
    EditorState state_;
    QString acti_;
};
