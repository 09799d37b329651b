// The catalogue file as the program reads it at start and writes it at close.

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "catalogue/lenscatalogue.h"
#include "fuzz/fuzzcheck.h"
#include "fuzz/fuzzsupport.h"

using namespace fuzzsupport;

// The input bytes become the catalogue file itself. A load that refuses them must leave the file
// alone; one that accepts them must give records that survive a save and a second load.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString toolDir = scratchDir() + u'/';
    const QString catalogueFile =
        writeScratch(QString::fromLatin1(lenscatalogue::catalogueFileName), data, size);

    std::unique_ptr<CsvDataset> list = lenscatalogue::makeList();
    try {
        lenscatalogue::loadAtStart(*list, toolDir);
    } catch (const std::runtime_error&) {
        fuzzCheck(!list->active(), "a failed load leaves the catalogue closed");
        // Closing must never empty or replace a file that could not be read.
        fuzzCheck(!lenscatalogue::saveAtClose(*list, toolDir), "a closed catalogue is not saved");
        // fromRawData wraps the input without copying it, which is enough because the input
        // outlives this comparison.
        fuzzCheck(readWhole(catalogueFile) ==
                      QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)),
                  "a catalogue file that failed to load keeps its bytes");
        return 0;
    }

    const std::vector<FieldDef> expected = lenscatalogue::listSettings().fieldDefs;
    fuzzCheck(list->fields().size() == expected.size(), "the catalogue keeps its six fields");
    for (std::size_t f = 0; f < expected.size(); ++f) {
        fuzzCheck(list->fields()[f].name == expected[f].name &&
                      list->fields()[f].width == expected[f].width,
                  "the catalogue keeps its field names and widths");
    }
    // Record numbers start at 0. A catalogue without records has to give -1 here, so the check
    // needs no special case for it.
    fuzzCheck(list->recNo() == list->recordCount() - 1, "the last lens is current after the start");
    for (int r = 0; r < list->recordCount(); ++r) {
        const Record& record = list->record(r);
        fuzzCheck(record.size() == expected.size(), "every record has six values");
        for (std::size_t f = 0; f < expected.size(); ++f) {
            // A value may be absent, and then there is no text to measure.
            if (record[f])
                fuzzCheck(fitsWidth(*record[f], expected[f].width), "a value fits its width");
        }
    }

    // What is written at close reads back to the same records, and writing those gives the same
    // bytes again.
    const std::vector<QStringList> records = recordTexts(*list);
    fuzzCheck(lenscatalogue::saveAtClose(*list, toolDir), "an open catalogue is saved");
    // Kept before the second save, which goes to the same file and would otherwise leave nothing
    // to compare with.
    const QByteArray written = readWhole(catalogueFile);

    std::unique_ptr<CsvDataset> again = lenscatalogue::makeList();
    try {
        lenscatalogue::loadAtStart(*again, toolDir);
    } catch (const std::runtime_error& error) {
        // A refusal was allowed for the raw input, but not for a file the program wrote itself, so
        // here it counts as a failure.
        fuzzFailure(std::string("a written catalogue does not load: ") + error.what());
    }
    fuzzCheck(recordTexts(*again) == records, "a written catalogue reads back to the same records");
    lenscatalogue::saveAtClose(*again, toolDir);
    fuzzCheck(readWhole(catalogueFile) == written, "writing the same records gives the same bytes");
    return 0;
}
