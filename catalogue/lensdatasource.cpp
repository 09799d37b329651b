#include "catalogue/lensdatasource.h"

LensDataSource::LensDataSource(CsvDataset& list) : selector_(list) {
    for (std::size_t i = 0; i < lensEntries.size(); ++i)
        entries_[i] =
            std::make_unique<EntryBinding>(list, lenscatalogue::fieldName(lensEntries[i].field));
}
