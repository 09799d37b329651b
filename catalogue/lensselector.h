#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

#include "formats/csvdataset.h"

// The lens selector `dbl1`: one entry per saved record of the catalogue, in catalogue order,
// duplicates included, keyed by the record's `Lens` value. The list is rebuilt only while no
// record is pending, so a new lens is listed once it is saved. Entry i is saved record i, so the
// selection follows the current record by its position: two lenses of the same description stay
// two distinct choices. A new record, not yet saved, selects no entry.
class LensSelector : public QObject {
    Q_OBJECT
  public:
    explicit LensSelector(CsvDataset& list, QObject* parent = nullptr);

    int count() const { return int(keys_.size()); }
    const std::vector<FieldValue>& keys() const { return keys_; }
    FieldValue key(int index) const;
    QString text(int index) const { return key(index).value_or(QString()); }

    // Position of the selected entry, -1 when none.
    int itemIndex() const { return itemIndex_; }
    // Key of the selected entry; no value when none is selected.
    FieldValue keyValue() const { return key(itemIndex_); }
    // What the text field shows: the selected entry's text, empty when none.
    QString currentText() const { return text(itemIndex_); }

    // The position of the first entry whose key equals `key` exactly (same bytes, same letter
    // case; no value matches the first entry without one), -1 when none.
    int indexOf(const FieldValue& key) const;

    // The current lens as the catalogue stores it, the one the selection shows: none while no
    // entry is selected or a record is pending (the entries then may not match the records).
    const Record* selectedRecord() const;
    bool catalogueHasPending() const { return list_.pending(); }

  signals:
    void itemsChanged();      // the entries were rebuilt
    void selectionChanged();  // itemIndex() changed, or the entries were rebuilt

  private:
    void refresh();
    void rebuild();
    int currentIndex() const;

    CsvDataset& list_;
    std::vector<FieldValue> keys_;
    QHash<QString, int> firstIndexByKey_;
    int firstIndexWithoutKey_ = -1;
    quint64 builtRevision_ = 0;
    int itemIndex_ = -1;
};

// The update button rule: "Aggiorna Metadati" is enabled exactly when a photo is ticked, a lens
// is selected and no lens record is pending (a new or changed lens not yet confirmed).
bool updateButtonEnabled(qint32 checkedcount, int selectorItemIndex, bool lensPending);
inline bool updateButtonEnabled(qint32 checkedcount, const LensSelector& selector) {
    return updateButtonEnabled(checkedcount, selector.itemIndex(), selector.catalogueHasPending());
}

// Why an update run may not take the selected lens, in Italian; nothing when a stored lens is
// selected and no record is pending.
std::optional<QString> selectedLensRefusal(const LensSelector& selector);
