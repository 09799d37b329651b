/*
 * Keeps the lens names of the catalogue as a list of entries, one per saved record and in record
 * order, and tracks which entry is current. A change notice from the dataset runs refresh(), which
 * brings the entries up to date and then the selection. An entry's index doubles as its record
 * position, so selectedRecord() hands out a record only while both sides still agree. The free
 * functions at the end decide from this state whether photos may be updated.
 */
#include "catalogue/lensselector.h"

#include "catalogue/lenscatalogue.h"

LensSelector::LensSelector(CsvDataset& list, QObject* parent) : QObject(parent), list_(list) {
    connect(&list_, &CsvDataset::changed, this, &LensSelector::refresh);
    rebuild();
    itemIndex_ = currentIndex();
}

FieldValue LensSelector::key(int index) const {
    if (index < 0 || index >= count()) return std::nullopt;
    return keys_[size_t(index)];
}

void LensSelector::rebuild() {
    builtRevision_ = list_.revision();
    std::vector<FieldValue> keys;
    const int field = list_.fieldIndex(lenscatalogue::fieldName(lenscatalogue::Lens));
    if (list_.active() && field >= 0) {
        keys.reserve(size_t(list_.recordCount()));
        for (int i = 0; i < list_.recordCount(); ++i)
            keys.push_back(list_.record(i)[size_t(field)]);
    }
    keys_ = std::move(keys);
    firstIndexByKey_.clear();
    firstIndexWithoutKey_ = -1;
    // Walks backwards so the lowest index is stored last and wins: for one name at 1 and 4, the 4
    // is overwritten by 1.
    for (int i = count() - 1; i >= 0; --i) {
        if (keys_[size_t(i)])
            firstIndexByKey_.insert(*keys_[size_t(i)], i);
        else
            firstIndexWithoutKey_ = i;
    }
}

int LensSelector::indexOf(const FieldValue& key) const {
    if (!key) return firstIndexWithoutKey_;
    return firstIndexByKey_.value(*key, -1);
}

int LensSelector::currentIndex() const {
    // A new record has no position among the saved ones (recNo() is -1 then).
    const int position = list_.active() ? list_.recNo() : -1;
    return position >= 0 && position < count() ? position : -1;
}

void LensSelector::refresh() {
    bool rebuilt = false;
    // While a record is pending the entries stay as last built; the revision still differs
    // afterwards, so the next notice catches up.
    if (!list_.pending() && list_.revision() != builtRevision_) {
        const std::vector<FieldValue> old = std::move(keys_);
        rebuild();
        rebuilt = keys_ != old;
        if (rebuilt) emit itemsChanged();
    }
    const int index = currentIndex();
    // After a rebuild the same index may stand for another lens, so the selection is announced
    // even when the number is unchanged.
    if (index != itemIndex_ || rebuilt) {
        itemIndex_ = index;
        emit selectionChanged();
    }
}

const Record* LensSelector::selectedRecord() const {
    if (list_.pending() || itemIndex_ < 0 || itemIndex_ != list_.recNo() ||
        itemIndex_ >= list_.recordCount())
        return nullptr;
    const int field = list_.fieldIndex(lenscatalogue::fieldName(lenscatalogue::Lens));
    const Record& record = list_.record(itemIndex_);
    // The entries mirror the saved records one to one; a mismatch means they are out of date.
    if (field < 0 || record[size_t(field)] != keys_[size_t(itemIndex_)]) return nullptr;
    return &record;
}

bool updateButtonEnabled(qint32 checkedcount, int selectorItemIndex, bool lensPending) {
    return checkedcount >= 1 && selectorItemIndex >= 0 && !lensPending;
}

// The pending case is tested first because selectedRecord() is null then too, and would give the
// wrong message.
std::optional<QString> selectedLensRefusal(const LensSelector& selector) {
    if (selector.catalogueHasPending())
        return QStringLiteral(
            "Confermare o annullare prima l'obiettivo in corso di inserimento o modifica: "
            "nessuna foto è stata aggiornata.");
    if (!selector.selectedRecord())
        return QStringLiteral("Nessun obiettivo selezionato: nessuna foto è stata aggiornata.");
    return std::nullopt;
}
