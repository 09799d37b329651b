#include "catalogue/lenseditor.h"

#include "catalogue/lenscatalogue.h"

namespace {

const QString& lensField() {
    static const QString name = lenscatalogue::fieldName(lenscatalogue::Lens);
    return name;
}

}  // namespace

LensEditor::LensEditor(CsvDataset& list, LensSelector& selector, QObject* parent)
    : QObject(parent), list_(list), selector_(selector) {}

void LensEditor::setState(const EditorState& state) {
    if (state == state_) return;
    state_ = state;
    emit stateChanged();
}

void LensEditor::setIdleButtons() {
    EditorState state = state_;
    state.button6 = state.button9 = state.button8 = true;
    state.button5 = state.button10 = false;
    setState(state);
}

EditorOutcome LensEditor::dbl1Change(int index) {
    if (index < 0 || index >= selector_.count()) return {};
    selector_.choose(index);
    list_.locate(lensField(), selector_.key(index), true);
    return {};
}

EditorOutcome LensEditor::button6Click() {
    list_.append();
    setState({false, false, false, true, true, true, true});
    acti_ = QStringLiteral("new");
    return {std::nullopt, true};
}

EditorOutcome LensEditor::button9Click() {
    EditorState state = state_;
    state.button6 = state.button9 = state.button8 = false;
    state.button5 = state.button10 = true;
    setState(state);
    list_.edit();
    state.dbEdit1 = false;
    state.dbEdit2to6 = true;
    setState(state);
    acti_ = QStringLiteral("upd");
    return {};
}

EditorOutcome LensEditor::button5Click() {
    // Pressing the button takes the focus from an entry, which gives its typed text to the record.
    list_.updateRecord();
    const FieldValue key = selector_.keyValue();
    EditorOutcome outcome;
    if (acti_ == QLatin1String("new")) {
        const bool found = list_.findRecord(lensField(), key, true) >= 0;
        if (found && list_.state() == CsvDataset::State::Insert) {
            // A second lens of the same description would be indistinguishable in the selector:
            // keep the new one pending so the user can correct or cancel it.
            outcome.message = duplicate;
            return outcome;
        }
        if (found) {
            list_.locate(lensField(), key, true);
        } else {
            list_.post();
            EditorState state = state_;
            state.dbEdit1 = state.dbEdit2to6 = false;
            setState(state);
            outcome.message = inserted;
        }
    } else if (acti_ == QLatin1String("upd")) {
        if (list_.locate(lensField(), key, true)) {
            EditorState state = state_;
            state.dbEdit1 = state.dbEdit2to6 = false;
            setState(state);
            outcome.message = updated;
        }
    }
    setIdleButtons();
    return outcome;
}

EditorOutcome LensEditor::button10Click() {
    list_.cancel();
    setIdleButtons();
    return {cancelled, false};
}

EditorOutcome LensEditor::button8Click() {
    list_.deleteCurrent();
    return {};
}
