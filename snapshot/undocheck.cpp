/*
 * Checks that photos read back as a snapshot recorded them. undoCheckArguments() builds one
 * exiftool command for all recorded tags, parseUndoCheck() sorts its JSON answer into lists of
 * values by photo and place, and differenceFromRecord() looks each recorded tag up there. The
 * lookup works only while readingKey() and parseUndoCheck() spell a place alike: group, document
 * number, tag name in lower case.
 */
#include "snapshot/undocheck.h"

#include <QRegularExpression>
#include <QSet>

#include "formats/jsonreader.h"

namespace {

// A language alternative's default is written "Name-x-default" and read "Name".
QString readName(const QString& name) {
    static const QString suffix = QStringLiteral("-x-default");
    return name.endsWith(suffix) ? name.chopped(suffix.size()) : name;
}

// Flags get the spelling sameValue() looks for. A value without scalar text becomes an empty text,
// which still counts as one value read.
QString textOf(const JsonValue& value) {
    if (value.type() == JsonValue::Type::Boolean)
        return value.boolean() ? QStringLiteral("True") : QStringLiteral("False");
    return QString::fromStdString(value.scalarText().value_or(std::string()));
}

// Whether a value read is the value recorded: numbers as numbers (exiftool prints the same double
// in its output and to the configuration, maybe in fewer digits), flags in any letter case.
bool sameValue(const QString& read, const QString& recorded) {
    if (read == recorded) return true;
    bool readIsNumber = false, recordedIsNumber = false;
    const double a = read.toDouble(&readIsNumber);
    const double b = recorded.toDouble(&recordedIsNumber);
    // Compared without tolerance: "14" and "14.0" are the same, "14" and "14.1" are not.
    if (readIsNumber && recordedIsNumber) return a == b;
    // Letter case is ignored only when the text read is a flag as textOf() spells it: "True"
    // matches a recorded "true", but "Rome" does not match "rome".
    return (read == u"True" || read == u"False") &&
           read.compare(recorded, Qt::CaseInsensitive) == 0;
}

// Whether every recorded value is among those read, each read value counted once.
bool holdsAll(QStringList read, const QStringList& recorded) {
    // The list read is a copy, so matched values can be struck off it. Recorded {"a", "a"} against
    // read {"a", "b"} fails, because the first "a" uses up the only match. Order does not matter,
    // and values left over at the end are no difference.
    for (const QString& value : recorded) {
        const auto found = std::find_if(read.begin(), read.end(), [&](const QString& candidate) {
            return sameValue(candidate, value);
        });
        if (found == read.end()) return false;
        read.erase(found);
    }
    return true;
}

}  // namespace

QString readingKey(const SnapshotTag& tag) {
    // Without the test for ":", section() would return the whole name as the group of a tag that
    // has none. "XMP-dc:Title-x-default" in document 0 gives "XMP-dc:0:title".
    const QString group = tag.tag.contains(u':') ? tag.tag.section(u':', 0, 0) : QString();
    return QStringLiteral("%1:%2:%3")
        .arg(group)
        .arg(tag.doc)
        .arg(readName(tag.tag.section(u':', -1)).toLower());
}

QStringList undoCheckArguments(const QList<SnapshotPhoto>& photos) {
    QStringList arguments{QStringLiteral("-q"), QStringLiteral("-j"), QStringLiteral("-a"),
                          QStringLiteral("-n"), QStringLiteral("-G1:3:4")};
    QSet<QString> names;
    for (const SnapshotPhoto& photo : photos) {
        for (const SnapshotTag& tag : photo.tags) {
            const QString name = readName(tag.tag.section(u':', -1));
            // Tags are asked for without their group, once per name whatever its case:
            // "Canon:FNumber" and "ExifIFD:FNumber" both need just "-FNumber". The group is told
            // apart later, by the place key.
            if (!names.contains(name.toLower())) arguments << QLatin1Char('-') + name;
            names.insert(name.toLower());
        }
    }
    // "--" keeps a photo whose name starts with "-" from being taken for an option.
    arguments << QStringLiteral("--");
    for (const SnapshotPhoto& photo : photos) arguments << photo.path;
    return arguments;
}

QHash<QString, PhotoReading> parseUndoCheck(const QByteArray& output, const QStringList& paths) {
    // The copy number is matched but not captured, so duplicates of a tag land in the same place:
    // "Canon:Doc1:Copy2:FNumber" is filed under "Canon:1:fnumber".
    static const QRegularExpression key(
        QStringLiteral("^([^:]*):(Main|Doc(\\d+)):(?:Copy\\d+:)?(.+)$"));
    QHash<QString, PhotoReading> readings;
    // Whatever precedes the JSON array is skipped; output with no "[" at all yields no readings.
    const qsizetype start = output.indexOf('[');
    if (start < 0) return readings;
    std::optional<JsonValue> document;
    try {
        document = JsonReader::read(
            std::string_view(output.constData() + start, std::size_t(output.size() - start)),
            JsonReader::Mode::Strict);
    } catch (const std::runtime_error&) {
        return readings;
    }
    if (!document || !document->isArray()) return readings;
    const QSet<QString> asked(paths.cbegin(), paths.cend());
    for (const JsonValue& entry : document->array()) {
        if (!entry.isObject()) continue;
        const JsonValue* source = entry.object().find("SourceFile");
        if (!source || !source->isString()) continue;
        const QString path = QString::fromStdString(source->string());
        if (!asked.contains(path)) continue;
        PhotoReading reading;
        for (const auto& [name, value] : entry.object()) {
            const QRegularExpressionMatch match = key.match(QString::fromStdString(name));
            if (!match.hasMatch()) continue;
            // "Main" leaves the third capture empty, which toInt() turns into 0, the document
            // number of the file itself.
            const QString place = QStringLiteral("%1:%2:%3")
                                      .arg(match.captured(1))
                                      .arg(match.captured(3).toInt())
                                      .arg(match.captured(4).toLower());
            QStringList& values = reading[place];
            // A list is spread into single values, the form SnapshotTag::old has. An empty array
            // leaves an empty entry, which differenceFromRecord() treats like a tag not found.
            if (value.isArray()) {
                for (const JsonValue& item : value.array()) values << textOf(item);
            } else {
                values << textOf(value);
            }
        }
        readings.insert(path, reading);
    }
    return readings;
}

std::optional<QString> differenceFromRecord(const SnapshotPhoto& photo,
                                            const PhotoReading* reading) {
    if (!reading) return QStringLiteral("exiftool non ha potuto rileggerla");
    for (const SnapshotTag& tag : photo.tags) {
        // A place that was not read gives an empty list, so one isEmpty() test serves both a tag
        // that should be gone and one that should be there.
        const QStringList read = reading->value(readingKey(tag));
        const QString name = tag.tag;
        if (tag.absent) {
            if (!read.isEmpty())
                return QStringLiteral("%1 c'è ancora (%2)")
                    .arg(name, read.join(QStringLiteral(", ")));
        } else if (read.isEmpty()) {
            return QStringLiteral("manca %1").arg(name);
        } else if (!holdsAll(read, tag.old)) {
            return QStringLiteral("%1 vale %2, non %3")
                .arg(name, read.join(QStringLiteral(", ")), tag.old.join(QStringLiteral(", ")));
        }
    }
    return std::nullopt;
}
