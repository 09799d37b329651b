/*
 * Puts fuzz inputs on disk for code that loads by path, and flattens datasets into lists that
 * compare with ==. Scratch files share one folder per process, so a reused name replaces the
 * earlier file. File errors end in fuzzFailure, like broken promises.
 */
#include "fuzz/fuzzsupport.h"

#include <QFile>
#include <QTemporaryDir>

#include "formats/csvdataset.h"
#include "fuzz/fuzzcheck.h"

namespace fuzzsupport {

const QString& scratchDir() {
    static const QTemporaryDir dir;
    // Runs once, after dir exists, so no caller gets the path of an invalid folder.
    static const QString path = [] {
        if (!dir.isValid()) fuzzFailure("no scratch folder: " + dir.errorString().toStdString());
        return dir.path();
    }();
    return path;
}

QString writeScratch(const QString& name, const QByteArray& bytes) {
    const QString path = scratchDir() + u'/' + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fuzzFailure("cannot write " + path.toStdString());
    return path;
}

QString writeScratch(const QString& name, const std::uint8_t* data, std::size_t size) {
    // fromRawData borrows the bytes without copying; they need to last only until this call
    // returns.
    return writeScratch(
        name, QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
}

QByteArray readWhole(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) fuzzFailure("cannot read " + path.toStdString());
    return file.readAll();
}

std::vector<QStringList> recordTexts(const CsvDataset& dataset) {
    std::vector<QStringList> records;
    records.reserve(std::size_t(dataset.recordCount()));
    for (int r = 0; r < dataset.recordCount(); ++r) {
        QStringList texts;
        for (const FieldValue& value : dataset.record(r)) texts << value.value_or(QString());
        records.push_back(texts);
    }
    return records;
}

QStringList fieldNames(const CsvDataset& dataset) {
    QStringList names;
    for (const FieldDef& field : dataset.fields()) names << field.name;
    return names;
}

bool fitsWidth(const QString& value, int width) {
    // Width counts UTF-8 bytes, not characters: 128 times "é" makes 256 bytes and exceeds 255.
    return value.contains(QChar::ReplacementCharacter) || value.toUtf8().size() <= width;
}

}  // namespace fuzzsupport
