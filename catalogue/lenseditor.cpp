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
    state.newLens = state.editLens = state.deleteLens = true;
    state.confirm = state.cancel = false;
    setState(state);
}

EditorOutcome LensEditor::chooseLens(int index) {
    if (index < 0 || index >= selector_.count()) return {};
    selector_.choose(index);
    list_.locate(lensField(), selector_.key(index), true);
    return {};
}

EditorOutcome LensEditor::newLens() {
    list_.append();
    setState({.newLens = false,
              .editLens = false,
              .deleteLens = false,
              .confirm = true,
              .cancel = true,
              .description = true,
              .lensValues = true});
    acti_ = QStringLiteral("new");
    return {std::nullopt, true};
}

EditorOutcome LensEditor::editLens() {
    EditorState state = state_;
    state.newLens = state.editLens = state.deleteLens = false;
    state.confirm = state.cancel = true;
    setState(state);
    list_.edit();
    state.description = false;
    state.lensValues = true;
    setState(state);
    acti_ = QStringLiteral("upd");
    return {};
}

EditorOutcome LensEditor::confirm() {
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
            state.description = state.lensValues = false;
            setState(state);
            outcome.message = inserted;
        }
    } else if (acti_ == QLatin1String("upd")) {
        if (list_.locate(lensField(), key, true)) {
            EditorState state = state_;
            state.description = state.lensValues = false;
            setState(state);
            outcome.message = updated;
        }
    }
    setIdleButtons();
    return outcome;
}

EditorOutcome LensEditor::cancel() {
    list_.cancel();
    setIdleButtons();
    return {cancelled, false};
}

EditorOutcome LensEditor::deleteLens() {
    list_.deleteCurrent();
    return {};
}
