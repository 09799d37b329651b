#pragma once

#include <QObject>
#include <QString>

#include <optional>

#include "catalogue/lensselector.h"
#include "formats/csvdataset.h"

// Which of the editor's controls are enabled, by what they do.
struct EditorState {
    bool newLens = true;       // "Nuovo Obiettivo" (Button6)
    bool editLens = true;      // "Modifica Obiettivo" (Button9)
    bool deleteLens = true;    // "Cancella Obiettivo" (Button8)
    bool confirm = false;      // "Conferma" (Button5)
    bool cancel = false;       // "Annulla" (Button10)
    bool description = false;  // the lens description entry (DBEdit1)
    bool lensValues = false;   // the entries of serial, apertures and focal lengths (DBEdit2-6)

    friend bool operator==(const EditorState&, const EditorState&) = default;
};

// What a handler asks of the window besides applying state().
struct EditorOutcome {
    std::optional<QString> message;  // for the message box
    bool focusDescription = false;   // move the keyboard focus to DBEdit1
};

// The lens editor: what choosing a lens and the five editor buttons do, and the mode `acti`.
// A handler that fails throws; what it changed before stays changed, and stateChanged() has
// already told the window.
//
// Whatever made a record pending, "Conferma" and "Annulla" are enabled while it is: a change
// typed into an entry left open (after "Annulla", say) is a change like "Modifica Obiettivo"
// starts, and the editor shows it so. When such a typed change ends without either button (the
// escape undid it, a lens was chosen), the idle buttons come back.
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

    // An entry of the selector was chosen (dbl1): a pending record is settled, then the chosen
    // entry's own record, by its position, becomes current, whatever other record shares its
    // description.
    EditorOutcome chooseLens(int index);
    EditorOutcome newLens();     // "Nuovo Obiettivo" (Button6)
    EditorOutcome editLens();    // "Modifica Obiettivo" (Button9)
    EditorOutcome confirm();     // "Conferma" (Button5)
    EditorOutcome cancel();      // "Annulla" (Button10)
    EditorOutcome deleteLens();  // "Cancella Obiettivo" (Button8)

  signals:
    void stateChanged();

  private:
    template <typename Handler>
    EditorOutcome handle(Handler&& handler);
    void setState(const EditorState& state);
    void setIdleButtons();
    void setChangingButtons();
    void followCatalogue();
    void disableEntries();

    CsvDataset& list_;
    LensSelector& selector_;
    EditorState state_;
    QString acti_;
    bool handling_ = false;
    bool typedChange_ = false;  // the pending record was started by typing, not by a button
};
