/*
 * Builds one binding for each entry and tracks whether typing made the record pending. The mark is
 * set by changeStarted and cleared once the catalogue changes with nothing pending; entryEscaped()
 * uses it to cancel an unmodified record that typing had opened.
 */
#include "catalogue/lensdatasource.h"

#include <algorithm>

LensDataSource::LensDataSource(CsvDataset& list) : list_(list), selector_(list) {
    for (std::size_t i = 0; i < lensEntries.size(); ++i) {
        entries_[i] =
            std::make_unique<EntryBinding>(list, lenscatalogue::fieldName(lensEntries[i].field));
        EntryBinding* entry = entries_[i].get();
        QObject::connect(entry, &EntryBinding::changeStarted, entry,
                         [this] { typedRecord_ = true; });
        QObject::connect(entry, &EntryBinding::escaped, entry, [this] { entryEscaped(); });
    }
    QObject::connect(&list_, &CsvDataset::changed, &selector_, [this] {
        if (!list_.pending()) typedRecord_ = false;
    });
}

void LensDataSource::entryEscaped() {
    if (!typedRecord_ || !list_.pending() || list_.modified()) return;
    // The escaping entry has already dropped its typing mark, so only text held in another entry
    // keeps the record pending.
    const bool typing = std::any_of(entries_.begin(), entries_.end(),
                                    [](const auto& entry) { return entry->typing(); });
    if (!typing) list_.cancel();
}

EntryBinding& LensDataSource::entryOf(lenscatalogue::Field field) {
    const auto found =
        std::find_if(lensEntries.begin(), lensEntries.end(),
                     [field](const EntryField& entry) { return entry.field == field; });
    // lensEntries covers all six fields, so the search succeeds for each of them.
    Q_ASSERT(found != lensEntries.end());
    return entry(std::size_t(found - lensEntries.begin()));
}
