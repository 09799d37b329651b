// The readout exiftool writes for the selected photo, as the preview loads it and the grid shows
// it.

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "formats/csvdataset.h"
#include "fuzz/fuzzcheck.h"
#include "fuzz/fuzzsupport.h"
#include "photos/exifgridmodel.h"
#include "photos/photopreview.h"

using namespace fuzzsupport;

namespace {

// Every grid row shows the value of the first column its name matches, or nothing.
void checkGrid(const CsvDataset& exif, ExifGridModel& grid) {
    grid.relink();
    const QStringList names = fieldNames(exif);
    for (int row = 0; row < ExifGridModel::rowTotal; ++row) {
        const QString wanted =
            asciiUpper(QString::fromLatin1(ExifGridModel::rows()[size_t(row)].columnName));
        int first = -1;
        for (int c = 0; c < names.size() && first < 0; ++c) {
            if (asciiUpper(names[c]) == wanted) first = c;
        }
        fuzzCheck(grid.linkedColumn(row) == first, "a grid row links to the first matching column");
        const QString value = first >= 0 ? exif.value(first).value_or(QString()) : QString();
        fuzzCheck(grid.data(grid.index(row, ExifGridModel::ValueColumn)).toString() == value,
                  "a grid row shows its column's current value");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString readout = writeScratch(QStringLiteral("thumbLentara.mdat"), data, size);
    CsvDataset exif(QStringLiteral("exif"), PhotoPreview::readoutSettings());
    ExifGridModel grid(exif);
    try {
        exif.loadFromCsvFile(readout);
    } catch (const std::runtime_error&) {
        fuzzCheck(!exif.active() && exif.fields().empty(),
                  "a failed readout stays closed without columns");
        grid.relink();
        for (int row = 0; row < ExifGridModel::rowTotal; ++row)
            fuzzCheck(grid.value(row).isEmpty(), "a closed readout shows no values");
        return 0;
    }

    const int columns = int(exif.fields().size());
    fuzzCheck(columns > 0, "an open readout has columns");
    for (const FieldDef& field : exif.fields())
        fuzzCheck(!field.name.isEmpty() && field.width == 255,
                  "every column is named and 255 bytes wide");
    fuzzCheck(exif.recNo() == (exif.recordCount() > 0 ? 0 : -1), "the first record is current");
    for (int r = 0; r < exif.recordCount(); ++r) {
        const Record& record = exif.record(r);
        fuzzCheck(int(record.size()) == columns, "every record has a value per column");
        for (const FieldValue& value : record) {
            if (value) fuzzCheck(fitsWidth(*value, 255), "a value fits 255 bytes");
        }
    }
    checkGrid(exif, grid);

    // Written out and read again by the same dataset, the columns and records stay the same: no
    // column list survives from one opening to the next except what the file says.
    const QStringList names = fieldNames(exif);
    const std::vector<QStringList> records = recordTexts(exif);
    const QString copy = scratchDir() + QStringLiteral("/copy.mdat");
    exif.saveToCsvFile(copy);
    try {
        exif.loadFromCsvFile(copy);
    } catch (const std::runtime_error& error) {
        fuzzFailure(std::string("a written readout does not load: ") + error.what());
    }
    fuzzCheck(fieldNames(exif) == names, "a written readout keeps its columns");
    fuzzCheck(recordTexts(exif) == records, "a written readout keeps its records");
    checkGrid(exif, grid);
    return 0;
}
