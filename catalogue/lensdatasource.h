#pragma once

#include <array>
#include <memory>

#include "catalogue/entrybinding.h"
#include "catalogue/lensselector.h"
#include "formats/csvdataset.h"

// What connects the lens catalogue to the lens selector `dbl1` and to the six entries
// `DBEdit1`...`DBEdit6` (the window's `DataSource1`).
//
// A record made pending by typing into an entry (not by "Nuovo Obiettivo" or "Modifica
// Obiettivo") is dropped again when Escape in an entry leaves it with nothing changed and no
// entry holding typed text: the escape undid the only change, so nothing is left to confirm.
class LensDataSource {
  public:
    explicit LensDataSource(CsvDataset& list);
    LensDataSource(const LensDataSource&) = delete;
    LensDataSource& operator=(const LensDataSource&) = delete;

    LensSelector& selector() { return selector_; }
    // The binding of an entry, in the order of lensEntries.
    EntryBinding& entry(std::size_t index) { return *entries_[index]; }
    // The binding of the entry of a field.
    EntryBinding& entryOf(lenscatalogue::Field field);

  private:
    void entryEscaped();

    CsvDataset& list_;
    LensSelector selector_;
    std::array<std::unique_ptr<EntryBinding>, lensEntries.size()> entries_;
    bool typedRecord_ = false;  // the pending record was started by typing
};
