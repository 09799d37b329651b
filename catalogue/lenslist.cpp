#include "catalogue/lenslist.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSignalBlocker>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "catalogue/lenscatalogue.h"
#include "formats/csvdataset.h"
#include "formats/failure.h"
#include "formats/jsonreader.h"
#include "formats/jsonwriter.h"
#include "formats/wholefilewriter.h"

namespace LensList {

namespace {

constexpr std::string_view slashEscape = "\xC3\xA7\xC2\xA7";  // "ç§"

const char* const entryMembers[] = {"lente", "seriale", "apemax", "foc", "foc35"};
// The members the import reads, in the order it reads them.
const char* const importedMembers[] = {"apemax", "foc", "foc35", "seriale"};

QString toQString(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t found; (found = text.find(from, start)) != std::string::npos;
         start = found + from.size()) {
        out.append(text, start, found - start);
        out.append(to);
    }
    out.append(text, start, std::string::npos);
    return out;
}

// Fields are looked up ignoring letter case, as the catalogue's own field names may have been
// rebuilt from a template header written in capitals.
int fieldOf(const CsvDataset& list, lenscatalogue::Field field) {
    const QString name = lenscatalogue::fieldName(field);
    const std::vector<FieldDef>& fields = list.fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0) return int(i);
    }
    list.value(name);  // throws the catalogue's own message for a missing field
    return -1;
}

struct LensFields {
    explicit LensFields(const CsvDataset& list)
        : lens(fieldOf(list, lenscatalogue::Lens)),
          fnumber(fieldOf(list, lenscatalogue::Fnumber)),
          maxAperture(fieldOf(list, lenscatalogue::MaxAperture)),
          focal(fieldOf(list, lenscatalogue::Focal)),
          focal35(fieldOf(list, lenscatalogue::Focal35)),
          serial(fieldOf(list, lenscatalogue::Serial)) {}

    int lens, fnumber, maxAperture, focal, focal35, serial;
};

JsonObject existingDocument(const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || info.isDir()) return {};
    const QByteArray text = readWholeFile(path);
    std::optional<JsonValue> document = JsonReader::read(
        std::string_view(text.constData(), std::size_t(text.size())), JsonReader::Mode::Lenient);
    if (!document || !document->isObject())
        fail(QStringLiteral("\"%1\" is not a valid JSON configuration file.").arg(path));
    return std::move(document->object());
}

void writeWhole(const QString& path, const std::string& bytes) {
    WholeFileWriter file(path);
    file.write(bytes.data(), qsizetype(bytes.size()));
    file.commit();
}

// Names the entry by its lens, as the catalogue would show it, not by its escaped key.
QString entryFailure(const std::string& key, const QString& reason) {
    return QStringLiteral("La voce \"%1\" della lista obiettivi non può essere importata: %2")
        .arg(lensNameFromKey(key), reason);
}

// Why a member the import reads cannot be taken; nothing when it can.
std::optional<QString> memberProblem(const JsonValue* value, const char* name) {
    const QString quoted = QLatin1Char('"') + QLatin1String(name) + QLatin1Char('"');
    if (!value) return QStringLiteral("manca il valore %1.").arg(quoted);
    switch (value->type()) {
        case JsonValue::Type::Null:
            return QStringLiteral("il valore %1 è nullo.").arg(quoted);
        case JsonValue::Type::Object:
            return QStringLiteral("il valore %1 è un oggetto.").arg(quoted);
        case JsonValue::Type::Array:
            return QStringLiteral("il valore %1 è un elenco.").arg(quoted);
        default:
            return std::nullopt;
    }
}

// Everything the import cannot take, found before the catalogue is touched.
void checkDocument(const JsonValue& document) {
    if (document.isArray() && !document.array().empty()) {
        fail(
            QStringLiteral("La lista obiettivi non può essere importata: il file contiene un "
                           "elenco di valori invece degli obiettivi."));
    }
    if (!document.isObject()) return;
    for (const JsonObject::Member& entry : document.object()) {
        if (entry.value.isArray() && !entry.value.array().empty())
            fail(entryFailure(entry.name, QStringLiteral("è un elenco di valori.")));
        if (!entry.value.isObject() || entry.value.object().empty()) continue;
        for (const char* member : importedMembers) {
            const JsonValue* value = entry.value.object().find(member);
            if (value && value->scalarText()) continue;
            fail(entryFailure(entry.name, *memberProblem(value, member)));
        }
    }
}

QString memberText(const JsonObject& entry, const char* name) {
    return toQString(entry.find(name)->scalarText().value_or(std::string()));
}

// Sets the fields of the new record from a lens entry; an entry without members, or one that is
// not an object, leaves every field without value.
void fillNewRecord(CsvDataset& list, const LensFields& fields, const QString& lensName,
                   const JsonValue& entry) {
    if (!entry.isObject() || entry.object().empty()) return;
    const JsonObject& members = entry.object();
    const QString apemax = memberText(members, "apemax");
    list.setValue(fields.lens, lensName);
    list.setValue(fields.maxAperture, apemax);
    list.setValue(fields.fnumber, apemax);
    list.setValue(fields.focal, memberText(members, "foc"));
    list.setValue(fields.focal35, memberText(members, "foc35"));
    list.setValue(fields.serial, memberText(members, "seriale"));
}

// Each code point folded as the catalogue search folds it, so two names match there exactly when
// their folded forms are equal.
QString foldedForSearch(const QString& text) {
    QString folded;
    folded.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t code = text[i].unicode();
        if (QChar::isHighSurrogate(code) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        code = QChar::toCaseFolded(code);
        if (QChar::requiresSurrogates(code)) {
            folded += QChar(QChar::highSurrogate(code));
            folded += QChar(QChar::lowSurrogate(code));
        } else {
            folded += QChar(char16_t(code));
        }
    }
    return folded;
}

// The catalogue's lens names, for searches that stay cheap however many lenses are imported.
class LensIndex {
  public:
    LensIndex(const CsvDataset& list, int lensField)
        : lensField_(lensField), width_(list.fields()[std::size_t(lensField)].width) {
        for (int i = 0; i < list.recordCount(); ++i) add(list, i);
    }

    // The first saved lens whose name matches, ignoring letter case; -1 when none.
    int find(const QString& lensName) const {
        return firstByName_.value(foldedForSearch(cutToUtf8Bytes(lensName, width_)), -1);
    }

    void add(const CsvDataset& list, int index) {
        const FieldValue& name = list.record(index)[std::size_t(lensField_)];
        if (!name) return;  // a lens without name never matches a name
        const QString key = foldedForSearch(*name);
        if (!firstByName_.contains(key)) firstByName_.insert(key, index);
    }

  private:
    int lensField_;
    int width_;
    QHash<QString, int> firstByName_;
};

}  // namespace

std::string lensKey(const QString& lensName) {
    return replaceAll(lensName.toStdString(), "/", slashEscape);
}

QString lensNameFromKey(const std::string& key) {
    return toQString(replaceAll(key, slashEscape, "/"));
}

QString withObiExtension(const QString& path) {
    if (path.isEmpty() || QFileInfo(path).fileName().contains(QLatin1Char('.')) ||
        QFileInfo::exists(path))
        return path;
    return path + QStringLiteral(".obi");
}

void exportCatalogue(CsvDataset& list, const QString& path) {
    list.first();
    JsonObject document = existingDocument(path);
    const int count = list.recordCount();
    if (count == 0) return;

    const LensFields lensFields(list);
    // In the order of entryMembers.
    const int fields[] = {lensFields.lens, lensFields.serial, lensFields.maxAperture,
                          lensFields.focal, lensFields.focal35};
    for (int i = 0; i < count; ++i) {
        const Record& record = list.record(i);
        JsonObject entry;
        entry.reserve(std::size(entryMembers));
        for (std::size_t m = 0; m < std::size(entryMembers); ++m) {
            const FieldValue& value = record[std::size_t(fields[m])];
            entry.append(entryMembers[m], JsonValue(value ? value->toStdString() : std::string()));
        }
        const QString lensName = record[std::size_t(lensFields.lens)].value_or(QString());
        document.putLast(lensKey(lensName), JsonValue(std::move(entry)));
    }
    // The walk over the catalogue ends on its last lens.
    list.moveTo(count - 1);
    writeWhole(path, JsonWriter::render(JsonValue(std::move(document))));
}

JsonValue openFile(const QString& path) {
    if (path.isEmpty()) fail(unableToOpen(path, systemText(ENOENT)));
    const QByteArray text = readWholeFile(path);
    std::optional<JsonValue> document = JsonReader::read(
        std::string_view(text.constData(), std::size_t(text.size())), JsonReader::Mode::Strict);
    if (!document) {
        fail(QStringLiteral("La lista obiettivi \"%1\" non può essere importata: il file non "
                            "contiene alcun valore.")
                 .arg(path));
    }
    return std::move(*document);
}

int importDocument(CsvDataset& list, const JsonValue& document) {
    checkDocument(document);
    if (!document.isObject() || document.object().empty()) return 0;
    if (!list.active()) list.first();  // refused with the catalogue's own message
    const JsonObject& entries = document.object();
    const LensFields fields(list);
    int added = 0;

    auto entry = entries.begin();
    QString lensName = lensNameFromKey(entry->name);
    // The first entry goes through the catalogue's own search and append, which settle a pending
    // lens of the editor (a new one is not compared) with the editor still listening.
    const bool found = list.locate(list.fields()[std::size_t(fields.lens)].name, lensName, true);
    if (!found) list.append();

    // One change notice for the whole import: observers rebuild once, not once per lens, and the
    // entries cannot put their text into the records being filled.
    QSignalBlocker quiet(&list);
    if (!found) {
        fillNewRecord(list, fields, lensName, entry->value);
        list.post();
        ++added;
    }
    LensIndex index(list, fields.lens);
    for (++entry; entry != entries.end(); ++entry) {
        lensName = lensNameFromKey(entry->name);
        const int existing = index.find(lensName);
        if (existing >= 0) {
            list.moveTo(existing);
            continue;
        }
        list.append();
        fillNewRecord(list, fields, lensName, entry->value);
        list.post();
        index.add(list, list.recordCount() - 1);
        ++added;
    }
    quiet.unblock();
    emit list.changed();
    return added;
}

int importFile(CsvDataset& list, const QString& path, JsonValue& lastDocument) {
    JsonValue document = openFile(path);
    const int added = importDocument(list, document);
    lastDocument = std::move(document);
    return added;
}

QString importCompletedMessage(int count) {
    return QStringLiteral("Importazione completata. %1 nuovi elementi importati.").arg(count);
}

}  // namespace LensList
