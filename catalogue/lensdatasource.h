#pragma once

#include <array>
#include <memory>

#include "catalogue/csvdataset.h"
#include "catalogue/entrybinding.h"
#include "catalogue/lensselector.h"

// What connects the lens catalogue to the lens selector `dbl1` and to the six entries
// `DBEdit1`...`DBEdit6` (the window's `DataSource1`).
class LensDataSource {
  public:
    explicit LensDataSource(CsvDataset& list);

    LensSelector& selector() { return selector_; }
    // The binding of an entry, in the order of lensEntries.
    EntryBinding& entry(std::size_t index) { return *entries_[index]; }

  private:
    LensSelector selector_;
    std::array<std::unique_ptr<EntryBinding>, lensEntries.size()> entries_;
};
