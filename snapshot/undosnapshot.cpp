/*
 * Turns exiftool's verbose log of an update run into an undo snapshot, and stores that snapshot as
 * JSON. readVerboseLog() splits the log into one account per photo, snapshotOfWritten() picks the
 * photos that were written, stampPhotos() notes the state of their files, and saveSnapshot()
 * writes the result for loadSnapshot() to read later. A photo whose account is missing, incomplete
 * or not exact stays in the snapshot with a problem text, so that the gap is known.
 */
#include "snapshot/undosnapshot.h"

#include <optional>
#include <stdexcept>
#include <string>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include "formats/failure.h"
#include "formats/jsonreader.h"
#include "formats/jsonwriter.h"
#include "formats/wholefilewriter.h"
#include "snapshot/exactvalues.h"

namespace {

// Written as "formato" and compared exactly on loading, so a changed text would make existing
// snapshots unusable.
const char kFormat[] = "Lentara undo";

std::string utf8(const QString& text) { return text.toStdString(); }

// The digits go in as text, marked as an integer: a 19-digit time such as 1700000000123456789
// would lose its last digits as a double.
JsonValue number(qint64 value) { return JsonValue(JsonNumber{std::to_string(value), true}); }

JsonValue textArray(const QStringList& texts) {
    JsonArray array;
    for (const QString& text : texts) array.append(JsonValue(utf8(text)));
    return JsonValue(std::move(array));
}

// Why a snapshot file cannot be used; the caller names the file.
[[noreturn]] void invalid(const QString& reason) { throw std::runtime_error(utf8(reason)); }

// The reference returned points into object, which must outlive its use. A missing member and one
// of the wrong type are refused with the same message.
const JsonValue& member(const JsonObject& object, const char* name, JsonValue::Type type) {
    const JsonValue* value = object.find(name);
    if (!value || value->type() != type)
        invalid(QStringLiteral("manca il valore \"%1\" o non è del tipo atteso").arg(name));
    return *value;
}

QString text(const JsonValue& value) { return QString::fromStdString(value.string()); }

qint64 integer(const JsonObject& object, const char* name) {
    const JsonNumber& n = member(object, name, JsonValue::Type::Number).number();
    bool ok = false;
    const qint64 value = QString::fromStdString(n.text).toLongLong(&ok);
    // Refuses both a number that is not written as an integer, such as 1.5, and one too large for
    // 64 bits.
    if (!n.integer || !ok)
        invalid(QStringLiteral("il valore \"%1\" non è un numero intero").arg(name));
    return value;
}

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

// The two parts are joined as they are; no separator is put between them.
QString undoSnapshotPath(const QString& toolDirectory) {
    return toolDirectory + QLatin1String(undoSnapshotFileName);
}

QByteArray snapshotToJson(const UndoSnapshot& snapshot) {
    JsonArray photos;
    for (const SnapshotPhoto& photo : snapshot.photos) {
        JsonObject object;
        object.append("path", JsonValue(utf8(photo.path)));
        object.append("size", number(photo.stamp.size));
        object.append("mtime", number(photo.stamp.modifiedNs));
        object.append("created", textArray(photo.created));
        JsonArray tags;
        for (const SnapshotTag& tag : photo.tags) {
            JsonObject entry;
            entry.append("tag", JsonValue(utf8(tag.tag)));
            // Document 0 is left out, and snapshotFromJson() then keeps the default of
            // SnapshotTag.
            if (tag.doc != 0) entry.append("doc", number(tag.doc));
            // An entry carries either "absent" or "old", never both, and the reader decides by the
            // presence of "absent".
            if (tag.absent)
                entry.append("absent", JsonValue(true));
            else
                entry.append("old", textArray(tag.old));
            tags.append(JsonValue(std::move(entry)));
        }
        object.append("tags", JsonValue(std::move(tags)));
        // Left out when empty, because snapshotFromJson() refuses an empty "problem".
        if (!photo.problem.isEmpty()) object.append("problem", JsonValue(utf8(photo.problem)));
        photos.append(JsonValue(std::move(object)));
    }
    JsonObject document;
    document.append("formato", JsonValue(kFormat));
    document.append("versione", number(UndoSnapshot::kVersion));
    document.append("foto", JsonValue(std::move(photos)));
    return QByteArray::fromStdString(JsonWriter::render(JsonValue(std::move(document))));
}

UndoSnapshot snapshotFromJson(const QByteArray& text, const QString& path) {
    // The helpers throw only a reason. The handler at the end catches it and adds the path, so
    // each refusal raised in here names the file.
    try {
        const std::optional<JsonValue> document = JsonReader::read(
            std::string_view(text.constData(), std::size_t(text.size())), JsonReader::Mode::Strict);
        if (!document || !document->isObject())
            invalid(QStringLiteral("il file è vuoto o non è un oggetto JSON"));
        const JsonObject& root = document->object();
        const JsonValue* format = root.find("formato");
        if (!format || !format->isString() || format->string() != kFormat)
            invalid(QStringLiteral("non è un file di annullamento di Lentara"));
        // Only the very same version is accepted; older and newer ones are told apart just for the
        // message.
        if (const qint64 version = integer(root, "versione"); version < UndoSnapshot::kVersion)
            invalid(
                QStringLiteral("è stato scritto da una versione precedente di Lentara, "
                               "i cui valori non si possono rimettere esattamente"));
        else if (version != UndoSnapshot::kVersion)
            invalid(QStringLiteral("versione del file non supportata"));
        UndoSnapshot snapshot;
        for (const JsonValue& item : member(root, "foto", JsonValue::Type::Array).array()) {
            if (!item.isObject()) invalid(QStringLiteral("una foto non è un oggetto"));
            const JsonObject& object = item.object();
            SnapshotPhoto photo;
            // The parameter text hides the function of the same name, hence the "::".
            photo.path = ::text(member(object, "path", JsonValue::Type::String));
            // Whether the file existed is not stored: a loaded stamp says it did, and
            // unchangedSinceRun() tests the existence of the present file itself.
            photo.stamp = {true, integer(object, "size"), integer(object, "mtime")};
            photo.created = texts(object, "created");
            for (const JsonValue& t : member(object, "tags", JsonValue::Type::Array).array()) {
                if (!t.isObject()) invalid(QStringLiteral("un tag non è un oggetto"));
                SnapshotTag tag;
                tag.tag = ::text(member(t.object(), "tag", JsonValue::Type::String));
                if (t.object().find("doc")) tag.doc = int(integer(t.object(), "doc"));
                const JsonValue* absent = t.object().find("absent");
                if (absent) {
                    // The writer puts only true here, so false is refused as well as any other
                    // type.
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

void saveSnapshot(const UndoSnapshot& snapshot, const QString& path) {
    // Rendered in full before the file is touched, so that a failure here leaves the previous
    // snapshot as it was.
    const QByteArray bytes = snapshotToJson(snapshot);
    WholeFileWriter file(path);
    file.write(bytes.constData(), bytes.size());
    file.commit();
}

std::optional<UndoSnapshot> loadSnapshot(const QString& path) {
    const QFileInfo info(path);
    // exists() is false for a symbolic link whose target is missing. The second test sends such a
    // link on to open(), whose failure is reported instead of passing for "no snapshot".
    if (!info.exists() && !info.isSymLink()) return std::nullopt;
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly))
        fail(
            unreadable(path, info.isDir() ? QStringLiteral("è una cartella") : file.errorString()));
    return snapshotFromJson(file.readAll(), path);
}

void removeSnapshot(const QString& path) {
    QFile file(path);
    // A file that is already gone counts as removed.
    if (file.exists() && !file.remove())
        fail(QStringLiteral("Impossibile eliminare l'annullamento \"%1\": %2")
                 .arg(path, file.errorString()));
}

void discardSnapshot(const QString& path) {
    QFile file(path);
    // When the file cannot be deleted, it is overwritten with a snapshot of no photos, so that the
    // undo of an earlier run is no longer offered. Only when that fails too is there an error.
    if (!file.exists() || file.remove()) return;
    try {
        saveSnapshot(UndoSnapshot{}, path);
    } catch (const std::exception& e) {
        fail(QStringLiteral("Impossibile eliminare l'annullamento precedente \"%1\": %2")
                 .arg(path, QString::fromUtf8(e.what())));
    }
}

void stampPhotos(QList<SnapshotPhoto>& photos) {
    // To be called once the photos have their final content: with an earlier stamp,
    // unchangedSinceRun() would take the run's own writing for a later change.
    for (SnapshotPhoto& photo : photos) photo.stamp = FileStamp::of(photo.path);
}

bool unchangedSinceRun(const SnapshotPhoto& photo) {
    const FileStamp now = FileStamp::of(photo.path);
    // The test of now.exists is needed because a photo missing both then and now could have equal
    // stamps.
    return now.exists && QFileInfo(photo.path).isFile() && now == photo.stamp;
}

// PhotoAccount::line() parses what this level prints, down to the indentation, so the two must
// change together.
QString snapshotVerboseOption() { return QStringLiteral("-v4"); }

// ---- the log ----

namespace {

// Reads one photo's account, line by line.
class PhotoAccount {
  public:
    explicit PhotoAccount(const QString& path) { logged_.photo.path = path; }

    void line(const QByteArray& bytes);
    // Moves the result out, so the account is spent afterwards; readVerboseLog() resets it at
    // once.
    LoggedPhoto take() { return std::move(logged_); }

  private:
    void problem(const QString& why) {
        // The first problem stays, and later ones do not replace it.
        if (logged_.photo.problem.isEmpty()) logged_.photo.problem = why;
    }
    void replaced(int doc, const QString& tag, const QString& printed);
    void added(int doc, const QString& tag);

    LoggedPhoto logged_;
};

void PhotoAccount::line(const QByteArray& bytes) {
    static const QRegularExpression creating(QStringLiteral("^  Creating (\\S+)$"));
    // Captures the sign, document number, tag and value. "    - Doc1:Canon:FNumber = '14'" gives
    // "-", "1", "Canon:FNumber" and "14"; the document prefix is tried first, so "Doc1" is not
    // taken for the group. The value runs to the last quote that fits, so quotes inside it are
    // kept: 'L'Aquila' gives L'Aquila.
    static const QRegularExpression change(
        QStringLiteral("^    ([-+]) (?:Doc(\\d+):)?((?:[A-Za-z0-9_-]+:)?[A-Za-z0-9_-]+) = '(.*)'"
                       "( \\(mandatory\\))?$"));
    // Without this line the account stays incomplete, and snapshotOfWritten() gives the photo a
    // problem.
    if (bytes == "#lentara-end") {
        logged_.complete = true;
        return;
    }
    // Most lines are neither: told apart by their first bytes before any conversion.
    if (bytes.startsWith("    - ") || bytes.startsWith("    + ")) {
        const QRegularExpressionMatch match = change.match(QString::fromUtf8(bytes));
        // A change that cannot be parsed must not be skipped like other lines: an old value would
        // be missing without notice.
        if (!match.hasMatch())
            return problem(QStringLiteral("resoconto di exiftool non leggibile"));
        // With no "Doc" prefix the capture is empty and gives 0, the file itself.
        const int doc = match.captured(2).toInt();
        if (match.captured(1) == QLatin1String("-"))
            replaced(doc, match.captured(3), match.captured(4));
        else
            added(doc, match.captured(3));
    } else if (bytes.startsWith("  Creating ")) {
        if (const QRegularExpressionMatch match = creating.match(QString::fromUtf8(bytes));
            match.hasMatch())
            logged_.photo.created << match.captured(1);
    }
}

void PhotoAccount::replaced(int doc, const QString& tag, const QString& printed) {
    // Only an exact value leaves the photo without a problem. In the other cases the text is
    // recorded all the same, so the list of changed tags stays complete.
    const PrintedValue value = readPrintedValue(printed);
    switch (value.form) {
        case PrintedValue::Form::Exact:
            break;
        case PrintedValue::Form::Raw:
        case PrintedValue::Form::Printable:
            problem(QStringLiteral("il valore precedente di %1 non è noto come exiftool lo legge")
                        .arg(tag));
            break;
        case PrintedValue::Form::Unreadable:
            problem(QStringLiteral("resoconto di exiftool non leggibile"));
            break;
        case PrintedValue::Form::NotUtf8:
            problem(QStringLiteral("il valore precedente di %1 non è un testo UTF-8").arg(tag));
            break;
    }
    // Several "-" lines for the same tag and document gather in one entry, in the order printed:
    // 'a' and then 'b' give old {"a", "b"}.
    for (SnapshotTag& known : logged_.photo.tags) {
        if (known.tag == tag && known.doc == doc) {
            known.old << value.text;
            return;
        }
    }
    logged_.photo.tags << SnapshotTag{tag, doc, {value.text}, false};
}

// A "+" of a tag with no "-" before it: the run added it. A language alternative is replaced as
// "Name-x-default" and written as "Name".
void PhotoAccount::added(int doc, const QString& tag) {
    // A repeated "+" finds the entry made by the first, so a list of new values is recorded once.
    // The hyphen in the prefix test keeps an added "ISO" from being taken for a recorded
    // "ISOSpeed". The new value is not kept, since undoing an addition only needs the tag's name.
    for (const SnapshotTag& known : logged_.photo.tags) {
        if (known.doc == doc && (known.tag == tag || known.tag.startsWith(tag + QLatin1Char('-'))))
            return;
    }
    logged_.photo.tags << SnapshotTag{tag, doc, {}, true};
}

}  // namespace

QList<LoggedPhoto> readVerboseLog(const QByteArray& log) {
    QList<LoggedPhoto> photos;
    // Empty until a photo's header line opens it, so lines before the first header, such as
    // verboseLogHeader()'s, are passed over.
    std::optional<PhotoAccount> account;
    const auto close = [&] {
        if (account) photos << account->take();
        account.reset();
    };
    for (const QByteArray& line : log.split('\n')) {
        if (line.startsWith("======== ")) {
            close();
            // 9 is the length of "======== ". Latin-1 maps each byte to one character, leaving the
            // escapes for readPrintedValue() to decode. If the path is not exact, no account is
            // opened: the lines that follow are dropped rather than credited to the photo before,
            // and snapshotOfWritten() finds no description under that path.
            const PrintedValue path = readPrintedValue(QString::fromLatin1(line.mid(9)));
            if (path.form == PrintedValue::Form::Exact) account.emplace(path.text);
        } else if (account) {
            account->line(line);
        }
    }
    // No header follows the last photo, so its account is closed here.
    close();
    return photos;
}

QList<SnapshotPhoto> snapshotOfWritten(const QList<LoggedPhoto>& logged,
                                       const QStringList& writtenPaths) {
    // The pointers lead into logged and are used only within this call. If a path was logged
    // twice, the later account wins.
    QHash<QString, const LoggedPhoto*> byPath;
    for (const LoggedPhoto& photo : logged) byPath.insert(photo.photo.path, &photo);
    QList<SnapshotPhoto> written;
    // writtenPaths decides both the content and the order of the result: a photo logged but not
    // listed is left out, and one listed but not logged still gets an entry.
    for (const QString& path : writtenPaths) {
        const LoggedPhoto* found = byPath.value(path);
        SnapshotPhoto photo = found ? found->photo : SnapshotPhoto{};
        photo.path = path;
        // An incomplete account does not replace a problem found while reading it, which is the
        // more precise reason.
        if (!found)
            photo.problem = QStringLiteral("exiftool non ha descritto le modifiche");
        else if (!found->complete && photo.problem.isEmpty())
            photo.problem = QStringLiteral("il resoconto di exiftool è incompleto");
        written << photo;
    }
    return written;
}
