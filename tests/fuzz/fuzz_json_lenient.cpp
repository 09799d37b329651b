// The lenient reader, as the lens list export uses it on the file it is about to replace.

#include <QFileInfo>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/lenscatalogue.h"
#include "catalogue/lenslist.h"
#include "formats/jsonreader.h"
#include "formats/jsonwriter.h"
#include "fuzz/fuzzcheck.h"
#include "fuzz/fuzzsupport.h"

using namespace fuzzsupport;

namespace {

// The last lens has double quotes in its name and a backslash in its serial, both of which JSON
// must escape. Wide 28 has an empty serial.
const char catalogueText[] =
    "Lens,Fnumber,MaxAperture,Focal,Focal35,Serial\n"
    "Portrait 85/2,2,2,85,128,A1234\n"
    "Wide 28,3.5,2.8,28,42,\n"
    "'Tele \"135\" ''A''',4,3.5,135,202,\\x\n";

// The CSV file is written once per process, but each call loads it into a new list, so no input
// sees a current record left by an earlier one.
std::unique_ptr<CsvDataset> exportedCatalogue() {
    static const QString path =
        writeScratch(QStringLiteral("export.csv"), QByteArray(catalogueText));
    std::unique_ptr<CsvDataset> list = lenscatalogue::makeList();
    list->loadFromCsvFile(path);
    return list;
}

// For text the writer produced, a strict refusal is a broken promise, so it is turned into a
// failure. The what text says whose output was refused.
std::optional<JsonValue> readStrictly(const std::string& text, const char* what) {
    try {
        return JsonReader::read(text, JsonReader::Mode::Strict);
    } catch (const std::runtime_error& error) {
        fuzzFailure(std::string(what) + ": " + error.what());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<JsonValue> document;
    // An empty document has two causes: the reader refused the text, or the text held no value, as
    // with comments only. This flag keeps them apart.
    bool readable = true;
    try {
        document = JsonReader::read(text, JsonReader::Mode::Lenient);
    } catch (const std::runtime_error&) {
        readable = false;
    }
    if (document) {
        // The writer's text of any value reads back strictly and renders to the same text.
        const std::string rendered = JsonWriter::render(*document);
        const std::optional<JsonValue> back =
            readStrictly(rendered, "the writer's text is refused");
        fuzzCheck(back.has_value() && JsonWriter::render(*back) == rendered,
                  "a rendered value reads back to the same text");
    }

    // The export onto an existing file: it is replaced only when it holds an object, keeps the
    // members no lens rewrites, and a second export of the same catalogue gives the same bytes.
    const QByteArray old(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString path = writeScratch(QStringLiteral("list.obi"), old);
    std::unique_ptr<CsvDataset> list = exportedCatalogue();
    try {
        LensList::exportCatalogue(*list, path);
    } catch (const std::runtime_error&) {
        // The export may refuse only text the reader refuses, text without a value, or a value
        // such as [1] that is no object. The check after the handler demands the reverse, so
        // success and failure are both pinned down.
        fuzzCheck(!readable || !document || !document->isObject(),
                  "an export onto a readable list succeeds");
        fuzzCheck(readWhole(path) == old, "a failed export leaves the old file byte for byte");
        return 0;
    }
    fuzzCheck(readable && document && document->isObject(),
              "an export onto an unreadable list fails");
    fuzzCheck(list->recNo() == list->recordCount() - 1, "the export ends on the last lens");

    const QByteArray first = readWhole(path);
    const std::optional<JsonValue> written =
        readStrictly(first.toStdString(), "the exported file is refused by the import's reader");
    fuzzCheck(written && written->isObject(), "the exported file holds an object");
    const JsonObject& members = written->object();
    // Not an equality, because entries from the old file that match no lens stay in as well.
    fuzzCheck(members.size() >= std::size_t(list->recordCount()), "every lens has an entry");
    std::vector<std::string> keptNames;
    for (const JsonObject::Member& member : document->object()) {
        bool rewritten = false;
        // The first column, passed through lensKey, decides which entry belongs to a lens. The
        // search stops at the first match.
        for (int r = 0; r < list->recordCount() && !rewritten; ++r)
            rewritten = LensList::lensKey(list->record(r)[0].value_or(QString())) == member.name;
        if (!rewritten) {
            const JsonValue* kept = members.find(member.name);
            fuzzCheck(kept && JsonWriter::render(*kept) == JsonWriter::render(member.value),
                      "an entry no lens rewrites is kept as it was");
            keptNames.push_back(member.name);
        }
    }
    // Kept names were gathered in the old file's order, so walking both lists together proves that
    // order. The iterator cannot run past the end, since each kept name was found among the
    // members above.
    auto writtenMember = members.begin();
    for (const std::string& name : keptNames) {
        fuzzCheck(writtenMember->name == name, "kept entries stay in front in their old order");
        ++writtenMember;
    }
    for (int r = 0; r < list->recordCount(); ++r) {
        const JsonValue* entry =
            members.find(LensList::lensKey(list->record(r)[0].value_or(QString())));
        fuzzCheck(entry && entry->isObject() && entry->object().size() == 5,
                  "a lens entry has five members");
    }

    // Every lens now has an entry in the file already, so this run replaces all of them where the
    // first may have added some. Equal bytes show that replacing does not disturb the order.
    LensList::exportCatalogue(*list, path);
    fuzzCheck(readWhole(path) == first, "exporting the same catalogue twice gives the same bytes");
    return 0;
}
