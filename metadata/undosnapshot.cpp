/*
 * Records what an exiftool run changed in each photo and keeps that record as a strictly checked
 * JSON file for a later undo. The collector is fed the run's verbose output through take(); a
 * progress line picks the current photo and the change lines after it are filed under that photo,
 * so the output must arrive in order. finish() comes last, since it flushes the tail and picks out
 * the photos the caller says were written. Sizes and times are set apart from this by
 * stampPhotos(), which must see the files as the run left them for unchangedSinceRun() to match
 * later. An old value that is not known exactly marks its photo with a problem, and the undo then
 * leaves that photo alone.
 */
#include "metadata/undosnapshot.h"

#include <stdexcept>
#include <string>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "catalogue/jsonreader.h"
#include "catalogue/jsonwriter.h"
#include "catalogue/wholefilewriter.h"
#include "metadata/exactvalues.h"
#include "tools/failure.h"

namespace {

// Written into each snapshot and compared on reading, so changing it makes the files already on
// disk unreadable.
const char kFormat[] = "Lentara undo";

std::string utf8(const QString& text) { return text.toStdString(); }

// The number travels as decimal text, so a 64-bit size or time in milliseconds is not rounded
// through a double.
JsonValue number(qint64 value) { return JsonValue(JsonNumber{std::to_string(value), true}); }

JsonValue textArray(const QStringList& texts) {
    JsonArray array;
    for (const QString& text : texts) array.append(JsonValue(utf8(text)));
    return JsonValue(std::move(array));
}

// Why a snapshot file cannot be used; the caller names the file.
[[noreturn]] void invalid(const QString& reason) { throw std::runtime_error(utf8(reason)); }

// A missing value and one of the wrong type are refused alike. The reference returned points into
// the object, so the parsed document must outlive it.
const JsonValue& member(const JsonObject& object, const char* name, JsonValue::Type type) {
    const JsonValue* value = object.find(name);
    if (!value || value->type() != type)
        invalid(QStringLiteral("manca il valore \"%1\" o non è del tipo atteso").arg(name));
    return *value;
}

QString text(const JsonValue& value) { return QString::fromStdString(value.string()); }

// Refuses both a number not marked as an integer and one that does not fit in 64 bits; the parsed
// value is returned only when both tests pass.
qint64 integer(const JsonObject& object, const char* name) {
    const JsonNumber& n = member(object, name, JsonValue::Type::Number).number();
    bool ok = false;
    const qint64 value = QString::fromStdString(n.text).toLongLong(&ok);
    if (!n.integer || !ok)
        invalid(QStringLiteral("il valore \"%1\" non è un numero intero").arg(name));
    return value;
}

// One item that is not text refuses the whole list instead of being dropped, because a shortened
// list would restore fewer values than the photo had.
QStringList texts(const JsonObject& object, const char* name) {
    QStringList list;
    for (const JsonValue& item : member(object, name, JsonValue::Type::Array).array()) {
        if (!item.isString())
            invalid(QStringLiteral("il valore \"%1\" contiene un elemento non di testo").arg(name));
        list << text(item);
    }
    return list;
}

QString unreadable(const QString& path, const QString& reason) {
    return QStringLiteral("Impossibile leggere l'annullamento \"%1\": %2").arg(path, reason);
}

}  // namespace

// The two parts are joined as they are, with no separator added between them.
QString undoSnapshotPath(const QString& toolDirectory) {
    return toolDirectory + QLatin1String(undoSnapshotFileName);
}

// The keys and types written here are those snapshotFromJson() demands, so the two must change
// together, along with kVersion when older files would no longer read correctly.
QByteArray snapshotToJson(const UndoSnapshot& snapshot) {
    JsonArray photos;
    for (const SnapshotPhoto& photo : snapshot.photos) {
        JsonObject object;
        object.append("path", JsonValue(utf8(photo.path)));
        object.append("size", number(photo.size));
        object.append("mtime", number(photo.mtimeMs));
        object.append("created", textArray(photo.created));
        JsonArray tags;
        for (const SnapshotTag& tag : photo.tags) {
            JsonObject entry;
            entry.append("tag", JsonValue(utf8(tag.tag)));
            // A tag carries either "absent" or "old", not both: the reader looks for "old" only
            // when "absent" is missing. An empty "old" list is therefore still different from a
            // tag that was not there.
            if (tag.absent)
                entry.append("absent", JsonValue(true));
            else
                entry.append("old", textArray(tag.old));
            tags.append(JsonValue(std::move(entry)));
        }
        object.append("tags", JsonValue(std::move(tags)));
        // Left out when empty, because the reader refuses an empty "problem".
        if (!photo.problem.isEmpty()) object.append("problem", JsonValue(utf8(photo.problem)));
        photos.append(JsonValue(std::move(object)));
    }
    JsonObject document;
    document.append("formato", JsonValue(kFormat));
    document.append("versione", number(UndoSnapshot::kVersion));
    document.append("foto", JsonValue(std::move(photos)));
    return QByteArray::fromStdString(JsonWriter::render(JsonValue(std::move(document))));
}

// Each check throws through invalid(), and the catch at the end turns the bare reason into a
// message that names the file. One bad photo refuses the whole snapshot, so an undo does not start
// from part of a record.
UndoSnapshot snapshotFromJson(const QByteArray& text, const QString& path) {
    try {
        const std::optional<JsonValue> document = JsonReader::read(
            std::string_view(text.constData(), std::size_t(text.size())), JsonReader::Mode::Strict);
        if (!document || !document->isObject())
            invalid(QStringLiteral("il file è vuoto o non è un oggetto JSON"));
        const JsonObject& root = document->object();
        const JsonValue* format = root.find("formato");
        if (!format || !format->isString() || format->string() != kFormat)
            invalid(QStringLiteral("non è un file di annullamento di Lentara"));
        // Only the exact version is accepted; an older file is refused just as a newer one is.
        if (integer(root, "versione") != UndoSnapshot::kVersion)
            invalid(QStringLiteral("versione del file non supportata"));
        UndoSnapshot snapshot;
        for (const JsonValue& item : member(root, "foto", JsonValue::Type::Array).array()) {
            if (!item.isObject()) invalid(QStringLiteral("una foto non è un oggetto"));
            const JsonObject& object = item.object();
            SnapshotPhoto photo;
            // The leading "::" is needed because the parameter text hides the helper of the same
            // name.
            photo.path = ::text(member(object, "path", JsonValue::Type::String));
            photo.size = integer(object, "size");
            photo.mtimeMs = integer(object, "mtime");
            photo.created = texts(object, "created");
            for (const JsonValue& t : member(object, "tags", JsonValue::Type::Array).array()) {
                if (!t.isObject()) invalid(QStringLiteral("un tag non è un oggetto"));
                SnapshotTag tag;
                tag.tag = ::text(member(t.object(), "tag", JsonValue::Type::String));
                const JsonValue* absent = t.object().find("absent");
                if (absent) {
                    // Only a literal true is accepted: "absent": false is refused, not read as a
                    // tag with old values.
                    if (absent->type() != JsonValue::Type::Boolean || !absent->boolean())
                        invalid(QStringLiteral("il valore \"absent\" non è true"));
                    tag.absent = true;
                } else {
                    tag.old = texts(t.object(), "old");
                }
                photo.tags << tag;
            }
            if (const JsonValue* problem = object.find("problem")) {
                if (!problem->isString() || problem->string().empty())
                    invalid(QStringLiteral("il valore \"problem\" non è un testo"));
                photo.problem = ::text(*problem);
            }
            snapshot.photos << photo;
        }
        return snapshot;
    } catch (const std::runtime_error& error) {
        fail(unreadable(path, QString::fromUtf8(error.what())));
    }
}

// The JSON is rendered in full before the writer is created, so a failure while rendering happens
// before this function touches the file.
void saveSnapshot(const UndoSnapshot& snapshot, const QString& path) {
    const QByteArray bytes = snapshotToJson(snapshot);
    WholeFileWriter file(path);
    file.write(bytes.constData(), bytes.size());
    file.commit();
}

std::optional<UndoSnapshot> loadSnapshot(const QString& path) {
    const QFileInfo info(path);
    // No snapshot means nothing at all at the path. A symbolic link whose target is gone does not
    // "exist" for QFileInfo, so it is tested apart and ends as an error when opened, not as
    // "nothing to undo".
    if (!info.exists() && !info.isSymLink()) return std::nullopt;
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly))
        fail(
            unreadable(path, info.isDir() ? QStringLiteral("è una cartella") : file.errorString()));
    return snapshotFromJson(file.readAll(), path);
}

// A file already gone counts as removed; only a failed deletion is reported.
void removeSnapshot(const QString& path) {
    QFile file(path);
    if (file.exists() && !file.remove())
        fail(QStringLiteral("Impossibile eliminare l'annullamento \"%1\": %2")
                 .arg(path, file.errorString()));
}

// A missing photo is stamped -1 for both values, which no real file size equals, so it does not
// pass for unchanged if a file appears at that path later.
void stampPhotos(QList<SnapshotPhoto>& photos) {
    for (SnapshotPhoto& photo : photos) {
        const QFileInfo info(photo.path);
        photo.size = info.exists() ? info.size() : -1;
        photo.mtimeMs = info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1;
    }
}

// Compares size and modification time to the millisecond without reading the contents. A missing
// photo or a directory at its path counts as changed.
bool unchangedSinceRun(const SnapshotPhoto& photo) {
    const QFileInfo info(photo.path);
    return info.exists() && info.isFile() && info.size() == photo.size &&
           info.lastModified().toMSecsSinceEpoch() == photo.mtimeMs;
}

QString snapshotVerboseOption() { return QStringLiteral("-v4"); }

// Picks the values out of plain assignments: "-IFD0:Artist=Anna" gives "Anna" and "-XMP:all="
// gives an empty text, while "-overwrite_original" has no "=" and is passed over. Names with other
// signs, such as "#" or "^", do not match. The dot must match line breaks too, or a value of
// several lines would be missed.
QStringList runValues(const QStringList& updateOptions) {
    static const QRegularExpression assignment(QStringLiteral("^-[A-Za-z0-9:_-]+=(.*)$"),
                                               QRegularExpression::DotMatchesEverythingOption);
    QStringList values;
    for (const QString& option : updateOptions) {
        const QRegularExpressionMatch match = assignment.match(option);
        if (match.hasMatch()) values << match.captured(1);
    }
    return values;
}

// ---- the collector ----

namespace {

// exiftool's verbose value form: bytes outside printable ASCII as ".", NUL dropped.
QString printable(const QString& value) {
    // Works on the UTF-8 bytes, not the characters, so one accented letter becomes two dots:
    // "Caffè" gives "Caff..".
    QByteArray bytes = value.toUtf8();
    QByteArray out;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u == 0) continue;
        out += (u < 0x20 || u >= 0x7f) ? '.' : c;
    }
    return QString::fromLatin1(out);
}

// Accepts "28", "2.8" and "-0.5", but not ".5" or "1.2.3".
bool isDecimal(const QString& value) {
    static const QRegularExpression decimal(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?$"));
    return decimal.match(value).hasMatch();
}

}  // namespace

// photos_ and seen_ grow together and known_ maps a path to its index in both, so a path listed
// twice shares one record.
SnapshotCollector::SnapshotCollector(const QStringList& paths, const QStringList& newValues)
    : lines_(paths) {
    for (const QString& path : paths) {
        if (known_.contains(path)) continue;
        known_.insert(path, int(photos_.size()));
        SnapshotPhoto photo;
        photo.path = path;
        photos_ << photo;
        seen_ << false;
    }
    // Only a value exiftool prints unchanged can vouch for a printed old value.
    for (const QString& value : newValues) {
        // "Rossi S.r.l." prints as itself and is kept; "Caffè" prints as "Caff.." and is not, so
        // an old value printed as "Caff.." stays in doubt.
        if (printable(value) == value) exactValues_.insert(value);
    }
}

// A chunk may end in the middle of a line; the unfinished part waits in lines_ for the next chunk
// or for finish().
void SnapshotCollector::take(const QByteArray& chunk) {
    for (const QByteArray& bytes : lines_.take(chunk)) line(bytes);
}

void SnapshotCollector::line(const QByteArray& bytes) {
    // Drops the counter from the end: "======== /foto/a.jpg [3/9]" gives "/foto/a.jpg".
    static const QRegularExpression progress(
        QStringLiteral("^======== (.*?)(?: \\[\\d+/\\d+\\])?$"));
    static const QRegularExpression creating(QStringLiteral("^ +Creating (\\S+)$"));
    // The value runs to the last quote that can close the line, so apostrophes inside it survive:
    // "    - IFD0:Artist = 'L'alba'" gives "-", "IFD0:Artist" and "L'alba".
    static const QRegularExpression change(
        QStringLiteral("^    ([-+]) ([A-Za-z0-9_-]+:[A-Za-z0-9_-]+) = '(.*)'( \\(mandatory\\))?$"));
    // Most lines are none of these: told apart by their first bytes before any conversion.
    const bool progressLine = bytes.startsWith("======== ");
    const bool changeLine = bytes.startsWith("    - ") || bytes.startsWith("    + ");
    const bool creatingLine = bytes.startsWith(' ') && bytes.trimmed().startsWith("Creating ");
    if (!progressLine && !changeLine && !creatingLine) return;
    const QString text = QString::fromUtf8(bytes);
    if (progressLine) {
        closePhoto();
        // Skips the nine characters of "======== ". The whole rest is tried as a path first, so a
        // photo whose own name ends like a counter, such as "a [1/2]", is found before the pattern
        // could cut it.
        QString path = text.mid(9);
        if (!known_.contains(path)) {
            const QRegularExpressionMatch match = progress.match(text);
            if (match.hasMatch()) path = match.captured(1);
        }
        // An unknown path gives -1, and the lines that follow are ignored until the next known
        // photo; otherwise they would be filed under the previous one.
        current_ = known_.value(path, -1);
        if (current_ >= 0) seen_[current_] = true;
        return;
    }
    if (current_ < 0) return;
    SnapshotPhoto& photo = photos_[current_];
    if (creatingLine) {
        if (const QRegularExpressionMatch match = creating.match(text); match.hasMatch())
            photo.created << match.captured(1);
        return;
    }
    if (changeLine) {
        const QRegularExpressionMatch match = change.match(text);
        // A change line that cannot be read means a change that cannot be undone, so the whole
        // photo is marked. The first problem found is the one kept.
        if (!match.hasMatch()) {
            if (photo.problem.isEmpty())
                photo.problem = QStringLiteral("resoconto di exiftool non leggibile");
            return;
        }
        entry(match.captured(1) == QLatin1String("-"), match.captured(2), match.captured(3));
    }
}

// Files one change under the current photo, so current_ must be a valid index; line() checks this
// before calling. A "-" gives an old value, while a "+" matters only when the tag is not yet
// recorded.
void SnapshotCollector::entry(bool removed, const QString& tag, const QString& value) {
    SnapshotPhoto& photo = photos_[current_];
    if (removed) {
        const PrintedValue printed = readPrintedValue(value);
        const auto problem = [&photo](const QString& why) {
            if (photo.problem.isEmpty()) photo.problem = why;
        };
        switch (printed.form) {
            case PrintedValue::Form::Exact:
                break;
            case PrintedValue::Form::Printable:
                // A printed dot may stand for a byte that could not be printed. It is taken as a
                // real dot in a decimal such as "2.8", or when the run itself wrote the same
                // value, as with "Rossi S.r.l."; any other value with a dot marks the photo.
                if (value.contains(QLatin1Char('.')) && !isDecimal(value) &&
                    !exactValues_.contains(value))
                    problem(QStringLiteral("il valore precedente di %1 non è noto per intero")
                                .arg(tag));
                // exiftool ends a value it has cut short with "[snip]", so the rest of the old
                // value is not known.
                if (value.endsWith(QLatin1String("[snip]")))
                    problem(QStringLiteral("il valore precedente di %1 è troppo lungo").arg(tag));
                break;
            case PrintedValue::Form::Unreadable:
                problem(QStringLiteral("resoconto di exiftool non leggibile"));
                break;
            case PrintedValue::Form::NotUtf8:
                problem(QStringLiteral("il valore precedente di %1 non è un testo UTF-8").arg(tag));
                break;
        }
        // A list prints one "-" line for each item; they are gathered under one tag in the order
        // printed, and the undo writes them back in that order.
        for (SnapshotTag& known : photo.tags) {
            if (known.tag == tag) {
                known.old << printed.text;
                return;
            }
        }
        photo.tags << SnapshotTag{tag, {printed.text}, false};
        return;
    }
    // A "+" of a tag with no "-" before it: the run added it. A language alternative is replaced
    // as "Name-x-default" and written as "Name".
    for (const SnapshotTag& known : photo.tags) {
        // The added "-" keeps the match to whole names: "XMP-dc:Title" finds
        // "XMP-dc:Title-x-default" but would not find a tag called "XMP-dc:TitleSort". A second
        // "+" of a tag already recorded also stops here.
        if (known.tag == tag || known.tag.startsWith(tag + QLatin1Char('-'))) return;
    }
    // Absent with no old values: the undo deletes this tag.
    photo.tags << SnapshotTag{tag, {}, true};
}

void SnapshotCollector::closePhoto() { current_ = -1; }

// Returns one photo for each path given, in that order, with size and time still to be stamped.
// The last line is handled before the photo is closed, since it may still belong to it.
QList<SnapshotPhoto> SnapshotCollector::finish(const QStringList& writtenPaths) {
    if (const QByteArray last = lines_.finish(); !last.isEmpty()) line(last);
    closePhoto();
    QList<SnapshotPhoto> written;
    for (const QString& path : writtenPaths) {
        const int index = known_.value(path, -1);
        SnapshotPhoto photo;
        if (index >= 0) photo = photos_[index];
        photo.path = path;
        // A photo exiftool never announced has no tags recorded, which would look like a photo
        // with nothing to undo, so it gets a problem. One that was announced but shows no changes
        // stays without. The index is tested first because -1 must not reach seen_.
        if ((index < 0 || !seen_[index]) && photo.problem.isEmpty())
            photo.problem = QStringLiteral("exiftool non ha descritto le modifiche");
        written << photo;
    }
    return written;
}
