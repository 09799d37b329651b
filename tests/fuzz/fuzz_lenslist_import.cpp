// The import of a lens list file into a catalogue that already holds lenses.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "catalogue/lenscatalogue.h"
#include "catalogue/lenslist.h"
#include "formats/jsonreader.h"
#include "fuzz/fuzzcheck.h"
#include "fuzz/fuzzsupport.h"

using namespace fuzzsupport;

namespace {

// Names that differ from likely imports only in letter case, one with a slash, one beyond ASCII,
// and a lens without name.
const char catalogueText[] =
    "Lens,Fnumber,MaxAperture,Focal,Focal35,Serial\n"
    "Portrait 85/2,2,2,85,128,A1234\n"
    "wide 28,3.5,2.8,28,42,\n"
    "\xC3\x89toile 50,1.4,1.4,50,75,\n"
    ",,,,,\n";

std::unique_ptr<CsvDataset> startingCatalogue() {
    static const QString path =
        writeScratch(QStringLiteral("import.csv"), QByteArray(catalogueText));
    std::unique_ptr<CsvDataset> list = lenscatalogue::makeList();
    list->loadFromCsvFile(path);
    list->last();
    return list;
}

// Whether every entry of the document is a lens entry with values, so that importing it twice
// adds nothing the second time (an entry without values gives a lens without name).
bool onlyFullEntries(const JsonValue& document) {
    if (!document.isObject()) return true;
    for (const JsonObject::Member& member : document.object()) {
        if (!member.value.isObject() || member.value.object().empty()) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path = writeScratch(QStringLiteral("import.obi"), data, size);
    std::unique_ptr<CsvDataset> list = startingCatalogue();
    const std::vector<QStringList> before = recordTexts(*list);
    const JsonValue untouched("earlier document");
    JsonValue lastDocument = untouched;

    int added = 0;
    try {
        added = LensList::importFile(*list, path, lastDocument);
    } catch (const std::runtime_error&) {
        // All or nothing: a refused file leaves the catalogue and the last document as they were.
        fuzzCheck(recordTexts(*list) == before, "a failed import changes no lens");
        fuzzCheck(!list->pending(), "a failed import leaves no record open");
        fuzzCheck(lastDocument == untouched, "a failed import keeps the last document");
        return 0;
    }

    std::optional<JsonValue> document;
    try {
        document = JsonReader::read(std::string_view(reinterpret_cast<const char*>(data), size),
                                    JsonReader::Mode::Strict);
    } catch (const std::runtime_error& error) {
        fuzzFailure(std::string("an import succeeded on a text the strict reader refuses: ") +
                    error.what());
    }
    fuzzCheck(document && lastDocument == *document, "the import keeps the document it read");
    fuzzCheck(!list->pending(), "the import leaves no record open");

    const std::vector<QStringList> after = recordTexts(*list);
    fuzzCheck(added >= 0 && after.size() == before.size() + std::size_t(added),
              "the count reports the lenses added");
    fuzzCheck(std::equal(before.begin(), before.end(), after.begin()),
              "existing lenses stay unchanged");

    const int lensField = lenscatalogue::Lens;
    for (int r = int(before.size()); r < int(after.size()); ++r) {
        const Record& record = list->record(r);
        if (!record[std::size_t(lensField)]) continue;  // an entry without values
        // A lens is added only when no lens before it matches its name, as the search matches.
        const QString name = *record[std::size_t(lensField)];
        fuzzCheck(list->findRecord(lenscatalogue::fieldName(lenscatalogue::Lens), name, true) == r,
                  "an added lens matches no earlier lens");
        fuzzCheck(record[lenscatalogue::Fnumber] == record[lenscatalogue::MaxAperture],
                  "an added lens takes its working aperture from the maximum one");
    }
    if (document->isObject()) {
        for (const JsonObject::Member& member : document->object()) {
            if (!member.value.isObject() || member.value.object().empty()) continue;
            fuzzCheck(list->findRecord(lenscatalogue::fieldName(lenscatalogue::Lens),
                                       LensList::lensNameFromKey(member.name), true) >= 0,
                      "every lens of the file is in the catalogue afterwards");
        }
    }

    if (onlyFullEntries(*document)) {
        JsonValue again;
        fuzzCheck(LensList::importFile(*list, path, again) == 0 && recordTexts(*list) == after,
                  "importing the same file again adds nothing");
    }
    return 0;
}
