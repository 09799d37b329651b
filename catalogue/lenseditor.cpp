#include "catalogue/lenseditor.h"

#include "catalogue/lenscatalogue.h"

namespace {

const QString& lensField() {
    static const QString name = lenscatalogue::fieldName(lenscatalogue::Lens);
    return name;
}

}  // namespace

LensEditor::LensEditor(CsvDataset& list, LensSelector& selector, QObject* parent)
    : QObject(parent), list_(list), selector_(selector) {
    connect(&list_, &CsvDataset::changed, this, &LensEditor::followCatalogue);
}

// The handlers set their buttons themselves; once one has ended (or failed), a record it left
// pending must still offer "Conferma" and "Annulla".
template <typename Handler>
EditorOutcome LensEditor::handle(Handler&& handler) {
    handling_ = true;
    try {
        EditorOutcome outcome = handler();
        handling_ = false;
        followCatalogue();
        return outcome;
    } catch (...) {
        handling_ = false;
        followCatalogue();
        throw;
    }
}

void LensEditor::setState(const EditorState& state) {
    if (state == state_) return;
    state_ = state;
    emit stateChanged();
}

void LensEditor::setIdleButtons() {
    EditorState state = state_;
    state.newLens = state.editLens = state.deleteLens = true;
    state.confirm = state.cancel = false;
    setState(state);
}

void LensEditor::setChangingButtons() {
    EditorState state = state_;
    state.newLens = state.editLens = state.deleteLens = false;
    state.confirm = state.cancel = true;
    setState(state);
}

void LensEditor::disableEntries() {
    EditorState state = state_;
    state.description = state.lensValues = false;
    setState(state);
}

void LensEditor::followCatalogue() {
    if (handling_) return;
    if (list_.pending()) {
        if (state_.confirm && state_.cancel) return;
        // Typing into an entry left open started a change: it is confirmed or cancelled like one.
        typedChange_ = true;
        acti_ = list_.state() == CsvDataset::State::Insert ? QStringLiteral("new")
                                                           : QStringLiteral("upd");
        setChangingButtons();
    } else if (typedChange_) {
        typedChange_ = false;
        setIdleButtons();
    }
}

EditorOutcome LensEditor::chooseLens(int index) {
    return handle([&] {
        if (index < 0 || index >= selector_.count()) return EditorOutcome{};
        // Settling saves a new lens at the end or a change in place: the saved records keep their
        // positions, so the entry still names the record it was built from.
        list_.settle();
        if (index < list_.recordCount()) list_.moveTo(index);
        return EditorOutcome{};
    });
}

EditorOutcome LensEditor::newLens() {
    return handle([&] {
        list_.append();
        setState({.newLens = false,
                  .editLens = false,
                  .deleteLens = false,
                  .confirm = true,
                  .cancel = true,
                  .description = true,
                  .lensValues = true});
        acti_ = QStringLiteral("new");
        typedChange_ = false;
        return EditorOutcome{std::nullopt, true};
    });
}

EditorOutcome LensEditor::editLens() {
    return handle([&] {
        setChangingButtons();
        list_.edit();
        EditorState state = state_;
        state.description = false;
        state.lensValues = true;
        setState(state);
        acti_ = QStringLiteral("upd");
        typedChange_ = false;
        return EditorOutcome{};
    });
}

EditorOutcome LensEditor::confirm() {
    return handle([&] {
        // Pressing the button takes the focus from an entry, which gives its typed text to the
        // record.
        list_.updateRecord();
        EditorOutcome outcome;
        if (acti_ == QLatin1String("new")) {
            if (list_.state() == CsvDataset::State::Insert) {
                // A second lens of exactly the same description would be one the user cannot tell
                // apart in the selector: it stays pending to be corrected or cancelled.
                if (selector_.indexOf(list_.value(lensField())) >= 0) {
                    outcome.message = duplicate;
                    return outcome;
                }
                list_.post();
                disableEntries();
                outcome.message = inserted;
            } else if (list_.hasCurrent()) {
                // The new lens was settled meanwhile (a lens was chosen): the current lens stays,
                // and a change typed into it since is settled.
                list_.settle();
            } else {
                list_.post();  // nothing left to save: refused with the catalogue's own message
            }
        } else if (acti_ == QLatin1String("upd")) {
            if (list_.state() == CsvDataset::State::Insert) {
                // "Modifica Obiettivo" on an empty catalogue started a blank record: there is no
                // lens to update, and "Annulla" stays the way out.
                return outcome;
            }
            if (list_.hasCurrent()) {
                // The changed lens is saved where it is, never swapped for an earlier lens of the
                // same description.
                list_.settle();
                disableEntries();
                outcome.message = updated;
            }
        }
        typedChange_ = false;
        setIdleButtons();
        return outcome;
    });
}

EditorOutcome LensEditor::cancel() {
    return handle([&] {
        list_.cancel();
        typedChange_ = false;
        setIdleButtons();
        return EditorOutcome{cancelled, false};
    });
}

EditorOutcome LensEditor::deleteLens() {
    return handle([&] {
        list_.deleteCurrent();
        return EditorOutcome{};
    });
}
