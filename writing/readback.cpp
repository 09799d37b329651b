/*
 * Builds the arguments of an exiftool run that reads photos back, and turns its JSON output into
 * verdicts. Assignments among the update options become expected tags, which name what to ask for
 * and later what to compare. Parsing and judging meet on one key form, the tag's last name in
 * lower case without its group, so a value found in one group satisfies an assignment made to
 * another. Completeness is judged apart, from the errors, the warnings and the recognised type.
 */
#include "writing/readback.h"

#include <cmath>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// Tags "-m" lets exiftool skip where the photo has no place for them (see expectedTags).
bool makerNoteTag(const QString& tag) {
    return tag.section(u':', -1).compare(QStringLiteral("LensType"), Qt::CaseInsensitive) == 0;
}

QString keyOf(const QString& tag) { return tag.section(u':', -1).toLower(); }

// Warnings of "-validate" that mean the file stops before its data does.
bool cutShort(const QString& warning) {
    // "Bad" is tied to the start of the warning while the other phrases match anywhere: "Bad IFD0
    // directory" counts, but the same words after a prefix do not.
    static const QRegularExpression pattern(
        QStringLiteral("JPEG format error|past end of file|^Bad .*directory|Truncated|"
                       "Missing JPEG EOI|File is empty"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(warning).hasMatch();
}

QStringList texts(const QJsonValue& value) {
    QStringList items;
    if (value.isArray()) {
        for (const QJsonValue& item : value.toArray()) items << item.toVariant().toString();
    } else {
        items << value.toVariant().toString();
    }
    return items;
}

// The number a value typed into the catalogue starts with ("50", "50mm", "2,8"); none when it
// does not start with one.
std::optional<double> leadingNumber(const QString& text) {
    static const QRegularExpression number(QStringLiteral(R"(^\s*([-+]?\d+(?:[.,]\d+)?))"));
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch()) return std::nullopt;
    bool ok = false;
    const double value = match.captured(1).replace(u',', u'.').toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

// Whether the value read is the value assigned. exiftool stores rationals and APEX values
// (MaxApertureValue) with rounding, so numbers match within a thousandth.
bool holds(const QJsonValue& read, const QString& assigned) {
    // The margin is a thousandth of the wanted number but at least 0.001: for "2.8" it is 0.0028,
    // so 2.79999 passes, and for "0.5" it is 0.001. Text that starts with no number never matches
    // a numeric reading.
    if (read.isDouble()) {
        const std::optional<double> wanted = leadingNumber(assigned);
        return wanted && std::abs(read.toDouble() - *wanted) <= 1e-3 * std::max(1.0, *wanted);
    }
    if (read.isBool())
        return assigned.compare(read.toBool() ? u"true" : u"false", Qt::CaseInsensitive) == 0;
    return texts(read) == QStringList{assigned};
}

QString shown(const QJsonValue& value) { return texts(value).join(QStringLiteral(", ")); }

}  // namespace

QList<ExpectedTag> expectedTags(const QStringList& updateOptions) {
    // The tag cannot contain an equals sign, so the first one splits: "-Title=a=b" gives Title and
    // "a=b". The dot has to match line breaks too, or an assignment whose value has a line break
    // inside would be dropped.
    static const QRegularExpression assignment(QStringLiteral(R"(^-([\w-]+(?::[\w-]+)*)=(.*)$)"),
                                               QRegularExpression::DotMatchesEverythingOption);
    QList<ExpectedTag> expected;
    for (const QString& option : updateOptions) {
        const QRegularExpressionMatch match = assignment.match(option);
        if (!match.hasMatch() || makerNoteTag(match.captured(1))) continue;
        expected << ExpectedTag{match.captured(1), match.captured(2)};
    }
    return expected;
}

QStringList readbackArguments(const QList<ExpectedTag>& expected, const QStringList& files) {
    // Error, Warning and FileType are requested along with the tags because complete() and
    // judgeReadback() decide on them, even when no tag is expected.
    QStringList arguments{
        QStringLiteral("-q"),     QStringLiteral("-j"),       QStringLiteral("-n"),
        QStringLiteral("-a"),     QStringLiteral("-G4"),      QStringLiteral("-validate"),
        QStringLiteral("-Error"), QStringLiteral("-Warning"), QStringLiteral("-FileType")};
    for (const ExpectedTag& tag : expected) arguments << QStringLiteral("-") + tag.tag;
    // "--" keeps a file whose name starts with "-" from being taken for an option.
    arguments << QStringLiteral("--");
    return arguments + files;
}

bool FileReading::complete() const {
    if (fileType.isEmpty() || !errors.isEmpty()) return false;
    for (const QString& warning : warnings) {
        if (cutShort(warning)) return false;
    }
    return true;
}

QHash<QString, FileReading> parseReadback(const QByteArray& output, const QStringList& files) {
    QByteArray json = output;
    // These messages go first because a file name in them may hold a bracket, which would shift
    // the cut below, and one landing inside the array would break the JSON.
    for (const QString& file : files)
        json.replace("Error: File not found - " + file.toUtf8() + '\n', QByteArray());
    const qsizetype start = json.indexOf('[');
    const qsizetype end = json.lastIndexOf(']');
    QHash<QString, FileReading> readings;
    if (start < 0 || end < start) return readings;
    // Text that is not valid JSON yields an empty array here, hence no readings, and every file
    // then counts as not read.
    const QJsonArray array = QJsonDocument::fromJson(json.mid(start, end - start + 1)).array();
    for (const QJsonValue& entry : array) {
        const QJsonObject object = entry.toObject();
        FileReading reading;
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QString key = it.key().section(u':', -1).toLower();
            if (key == u"sourcefile" || key == u"validate") continue;
            if (key == u"error") {
                reading.errors << it->toVariant().toString();
            } else if (key == u"warning") {
                reading.warnings << it->toVariant().toString();
            } else if (key == u"filetype") {
                reading.fileType = it->toVariant().toString();
            } else {
                reading.values[key] << *it;  // every copy: IFD0 and XMP may both hold a tag
            }
        }
        // The path as exiftool repeats it is the key, so lookups must use the very string that was
        // passed.
        readings.insert(object.value(QStringLiteral("SourceFile")).toString(), reading);
    }
    return readings;
}

PhotoVerdict judgeReadback(const FileReading* reading, const QList<ExpectedTag>& expected) {
    const QString crashed = crashedReason();
    if (!reading) return {false, crashed + QStringLiteral(": la foto non si può rileggere")};
    if (!reading->errors.isEmpty())
        return {false, crashed + QStringLiteral(": ") + reading->errors.first()};
    for (const ExpectedTag& tag : expected) {
        const QList<QJsonValue> copies = reading->values.value(keyOf(tag.tag));
        const QString name = tag.tag.section(u':', -1);
        // Copies are gathered across groups, so a deletion passes only when no group still holds
        // the tag, while for a value one matching copy is enough.
        if (tag.value.isEmpty()) {
            if (!copies.isEmpty())
                return {false, crashed + QStringLiteral(": %1 non è stato tolto").arg(name)};
            continue;
        }
        bool found = false;
        for (const QJsonValue& copy : copies) found = found || holds(copy, tag.value);
        if (!found) {
            return {false, crashed + (copies.isEmpty()
                                          ? QStringLiteral(": manca %1").arg(name)
                                          : QStringLiteral(": %1 vale %2, non %3")
                                                .arg(name, shown(copies.first()), tag.value))};
        }
    }
    return {true, QString()};
}
