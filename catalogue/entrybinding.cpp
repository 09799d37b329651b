/*
 * Keeps one entry's text in step with one field of the current record. Typed text waits in text_
 * with typing_ set until commit() takes it to the pending record or escape() drops it. A catalogue
 * change reloads the shown text, except while typed text is held for a pending record.
 */
#include "catalogue/entrybinding.h"

#include <utility>

QString cutToCharacters(const QString& text, int count) {
    if (text.size() <= count) return text;
    qsizetype end = 0;
    // A surrogate pair counts as one character of two units: a pair followed by "a", cut to 1,
    // keeps 2 of its 3 units.
    for (int taken = 0; taken < count && end < text.size(); ++taken) {
        end +=
            (text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate())
                ? 2
                : 1;
    }
    return text.left(end);
}

EntryBinding::EntryBinding(CsvDataset& list, QString fieldName, QObject* parent)
    : QObject(parent), list_(list), fieldName_(std::move(fieldName)) {
    connect(&list_, &CsvDataset::changed, this, [this] {
        // Typed text survives the catalogue's changes only while its record stays pending.
        if (typing_ && list_.pending()) return;
        typing_ = false;
        reload();
    });
    connect(&list_, &CsvDataset::updateRecordRequested, this, &EntryBinding::commit);
    reload();
}

void EntryBinding::show(const QString& text) {
    if (text == text_) return;
    text_ = text;
    emit textChanged();
}

void EntryBinding::reload() {
    const int field = list_.fieldIndex(fieldName_);
    show(field >= 0 ? list_.value(field).value_or(QString()) : QString());
}

bool EntryBinding::edited(const QString& text) {
    if (!list_.active() || list_.fieldIndex(fieldName_) < 0) {
        typing_ = false;
        text_ = text;  // what the widget shows now, so the reload is announced
        reload();
        return false;
    }
    const QString kept = cutToCharacters(text, maxCharacters);
    typing_ = true;
    text_ = kept;
    // typing_ is already set, so a change signal raised once the record is pending cannot
    // overwrite the typed text.
    if (!list_.pending()) {
        list_.edit();
        emit changeStarted();
    }
    if (kept != text) emit textChanged();
    return true;
}

void EntryBinding::commit() {
    if (!typing_) return;
    // Cleared before setValue(), so a change signal from there reloads the stored value.
    typing_ = false;
    const int field = list_.fieldIndex(fieldName_);
    if (list_.pending() && field >= 0) list_.setValue(field, text_);
    reload();
}

void EntryBinding::escape() {
    typing_ = false;
    reload();
    emit escaped();
}

bool EntryBinding::choose(const QString& text) {
    if (!edited(text)) return false;
    // edited() stays silent on uncut text, so a picked text is announced here.
    emit textChanged();
    commit();
    return true;
}
