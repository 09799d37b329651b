#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <vector>

class CsvDataset;

// What the fuzz targets share: a private scratch folder and comparisons of datasets.
namespace fuzzsupport {

// A folder of this process, made on first use, removed at exit; ends without "/".
const QString& scratchDir();
// Writes bytes to scratchDir()/name, replacing what was there; returns the path.
QString writeScratch(const QString& name, const std::uint8_t* data, std::size_t size);
QString writeScratch(const QString& name, const QByteArray& bytes);
QByteArray readWhole(const QString& path);

// Every saved record as texts, a field without value read as the empty text: the form in which a
// written file must read back.
std::vector<QStringList> recordTexts(const CsvDataset& dataset);
QStringList fieldNames(const CsvDataset& dataset);

// Whether a stored value keeps to its width: a text decoded from bytes that were not UTF-8 is
// skipped, as its replacement characters take more bytes than the bytes they stand for.
bool fitsWidth(const QString& value, int width);

}  // namespace fuzzsupport
