/*
 * Holds a table read from a CSV file in memory, with a cursor and at most one pending record, and
 * writes it back. The saved cells lie in bytes_; starts_ gives where each record begins and sizes_
 * holds one size per field, -1 for no value. append() and edit() set up a record in
 * pendingValues_, setValue() changes it there, and post(), or settle() when the cursor moves, adds
 * it at the end of bytes_. Changes to saved records end in savedRecordsChanged(), which clears the
 * decoded records and raises revision_, before changed() is emitted.
 */
#include "formats/csvdataset.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "formats/failure.h"
#include "formats/wholefilewriter.h"

namespace {

const char kInactive[] = "Operation cannot be performed on an inactive dataset";

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// QString::fromUtf8 drops a leading byte-order mark; a cell keeps it as its first character.
QString decodeUtf8(const QByteArray& bytes) {
    if (!bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(bytes);
}

// A value as stored: never longer than its field's width. A cell read from a file keeps one byte
// more, which tells whether the cut would split a character.
qsizetype keepBytesFor(int width) { return qsizetype(width) + 1; }

bool equalIgnoringAsciiCase(const QString& a, const QString& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        // Only a to z are folded; letters with accents must match exactly.
        if (x >= 'a' && x <= 'z') x -= 'a' - 'A';
        if (y >= 'a' && y <= 'z') y -= 'a' - 'A';
        if (x != y) return false;
    }
    return true;
}

bool keyMatches(const FieldValue& key, const FieldValue& value, bool caseInsensitive) {
    // No value matches only no value; an empty text is a value of its own.
    if (!key || !value) return !key && !value;
    return QString::compare(*key, *value,
                            caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
}

// Collects the encoded records in one reused chunk, written to the file whenever the next piece
// might not fit.
class ChunkedWriter {
  public:
    static constexpr qsizetype chunkSize = 64 * 1024;

    explicit ChunkedWriter(WholeFileWriter& file)
        : file_(file), chunk_(chunkSize, Qt::Uninitialized), begin_(chunk_.data()), end_(begin_) {}

    // Where the next `bytes` (at most chunkSize) go; what is held is written out first when
    // they might not fit.
    char* reserve(qsizetype bytes) {
        // The returned pointer holds only until the next flush. A request above chunkSize would
        // overrun the chunk even after the flush, so callers cap it.
        if (end_ - begin_ + bytes > chunkSize) flush();
        return end_;
    }
    // The bytes up to `end` are taken.
    void commit(char* end) { end_ = end; }
    // Bytes larger than a chunk go to the file directly, after what is held.
    void writeThrough(const QByteArray& bytes) {
        flush();
        file_.write(bytes.constData(), bytes.size());
    }
    // Nothing calls this on destruction: the last records stay in the chunk unless the owner
    // flushes before committing the file.
    void flush() {
        file_.write(begin_, end_ - begin_);
        end_ = begin_;
    }

  private:
    WholeFileWriter& file_;
    QByteArray chunk_;
    // Initialised from chunk_, so it has to be declared after it.
    char* const begin_;
    char* end_;
};

QByteArray headerLine(const std::vector<FieldDef>& fields, const CsvOptions& csv) {
    QByteArray header;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) header.append(csv.delimiter);
        appendCsvValue(header, fields[i].name.toUtf8(), csv);
    }
    header.append('\n');
    return header;
}

// The saved records: `starts` gives where each begins in `bytes`, `sizes` the size of each of its
// fieldCount values in turn (-1: no value).
void writeRecords(ChunkedWriter& out, const QByteArray& bytes, const std::vector<qsizetype>& starts,
                  const std::vector<qint32>& sizes, size_t fieldCount, const CsvOptions& csv) {
    const CsvWriter writer(csv);
    // Runs on through all records without being reset, one step per value, so sizes must hold
    // exactly fieldCount entries for each record.
    const qint32* size = sizes.data();
    for (const qsizetype start : starts) {
        const char* data = bytes.constData() + start;
        // One search over the whole record: most records need no quotes at all.
        qsizetype recordSize = 0;
        for (size_t f = 0; f < fieldCount; ++f) recordSize += std::max(size[f], 0);
        // A special byte in one value sends the record's other values through the encoder too.
        const bool plainRecord = !writer.hasSpecial(QByteArrayView(data, recordSize));
        for (size_t f = 0; f < fieldCount; ++f, ++size) {
            const qsizetype length = std::max(*size, 0);
            // Room for the value quoted with every byte doubled, its delimiter and a line end.
            const qsizetype room = CsvWriter::maxEncodedSize(length) + 2;
            // An oversized value goes around the chunk, but its delimiter still needs a place
            // here, hence the cap instead of the full size.
            char* end = out.reserve(std::min(room, ChunkedWriter::chunkSize));
            if (f > 0) *end++ = csv.delimiter;
            if (*size < 0) {
                out.commit(end);
                continue;
            }
            const QByteArrayView value(data, length);
            if (room > ChunkedWriter::chunkSize) {
                // The delimiter is taken first, because writeThrough flushes the chunk and the
                // value must follow it.
                out.commit(end);
                out.writeThrough(encodeCsvValue(value.toByteArray(), csv));
            } else if (plainRecord && !writer.quotesOuterWhitespace(value)) {
                std::memcpy(end, data, size_t(length));
                out.commit(end + length);
            } else {
                out.commit(writer.write(end, value));
            }
            data += length;
        }
        char* end = out.reserve(1);
        *end++ = '\n';
        out.commit(end);
    }
}

}  // namespace

// Finds a cut of at most maxBytes that splits no UTF-8 character. For the bytes 61 C3 A8 and
// maxBytes 2, the first byte left out is A8, a continuation; stepping back finds C3 at 1, whose
// two bytes would end at 3, so the cut is 1. The byte at maxBytes is looked at, so a cell that is
// too long must come with at least one byte beyond the limit.
qsizetype utf8CutPoint(const char* data, qsizetype size, qsizetype maxBytes) {
    if (size <= maxBytes) return size;
    if (maxBytes <= 0) return 0;
    // Back from the first byte that does not fit to the lead byte of its character.
    qsizetype lead = maxBytes;
    while (lead > 0 && maxBytes - lead < 3 && isContinuationByte(data[lead])) --lead;
    // The first byte left out starts a character of its own, so the limit is already a boundary.
    if (lead == maxBytes) return maxBytes;
    const auto byte = static_cast<unsigned char>(data[lead]);
    const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    // Bytes that belong to no character reaching over the limit, as in malformed text, are cut at
    // the limit itself.
    return lead + length > maxBytes ? lead : maxBytes;
}

QString cutToUtf8Bytes(const QString& text, int maxBytes) {
    if (maxBytes <= 0) return QString();
    // One UTF-16 unit never takes more than three bytes.
    if (text.size() <= maxBytes / 3) return text;
    // With maxBytes 20, up to 6 units return at once; 9 plain letters are encoded, found to take 9
    // bytes, and returned unchanged.
    const QByteArray bytes = text.toUtf8();
    const qsizetype cut = utf8CutPoint(bytes.constData(), bytes.size(), maxBytes);
    return cut == bytes.size() ? text : decodeUtf8(bytes.left(cut));
}

CsvDataset::CsvDataset(QString name, Settings settings, QObject* parent)
    : QObject(parent), name_(std::move(name)), settings_(std::move(settings)) {
    // A working copy: loading may empty or replace fields_, while the settings keep the given
    // definitions.
    fields_ = settings_.fieldDefs;
}

int CsvDataset::fieldIndex(const QString& fieldName) const {
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (fields_[i].name == fieldName) return int(i);
    }
    return -1;
}

void CsvDataset::requireActive() const {
    if (!active()) fail(QString::fromLatin1(kInactive));
}

void CsvDataset::requirePending() const {
    requireActive();
    if (!pending()) {
        failNamed(
            QStringLiteral("Operation not allowed, dataset \"%1\" is not in an edit or insert "
                           "state.")
                .arg(name_));
    }
}

int CsvDataset::requireField(const QString& fieldName) const {
    const int index = fieldIndex(fieldName);
    // This call must not return: callers use the result as a valid index without checking it.
    if (index < 0) failNamed(QStringLiteral("Field not found: \"%1\"").arg(fieldName));
    return index;
}

void CsvDataset::failNamed(const QString& message) const {
    fail(QStringLiteral("%1 : %2").arg(name_, message));
}

void CsvDataset::readHeader(CsvReader& reader) {
    if (settings_.fieldsFromEachFile) fields_.clear();
    if (fields_.empty())
        buildFields(reader);
    else
        checkFields(reader);
}

void CsvDataset::buildFields(CsvReader& reader) {
    if (reader.atEnd())
        fail(QStringLiteral("Missing (compatible) underlying dataset, can not open"));
    std::vector<FieldDef> built;
    QByteArray cell;
    bool lineEnded = false;
    while (!lineEnded) {
        lineEnded = reader.readCell(cell);
        if (cell.isEmpty()) fail(QStringLiteral("Field needs a name"));
        built.push_back({decodeUtf8(cell), settings_.defaultFieldLength});
    }
    fields_ = std::move(built);
}

void CsvDataset::checkFields(CsvReader& reader) {
    // Count every cell of the line but keep only as many as there are fields.
    std::vector<QByteArray> names;
    qsizetype count = 0;
    if (!reader.atEnd()) {
        QByteArray cell;
        bool lineEnded = false;
        while (!lineEnded) {
            lineEnded = reader.readCell(cell);
            if (size_t(count) < fields_.size()) names.push_back(cell);
            ++count;
        }
    }
    // A copy, because fields_ is emptied before the messages that name the expected fields are
    // built.
    const std::vector<FieldDef> expected = fields_;
    if (size_t(count) != expected.size()) {
        fields_.clear();
        failNamed(
            QStringLiteral("CSV File Field count (%1) does not match dataset field count (%2).")
                .arg(count)
                .arg(expected.size()));
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        const QString name = decodeUtf8(names[i]);
        // Names may differ in ASCII letter case; fields_ keeps the spelling of the definitions,
        // which fieldIndex() then asks for.
        if (!equalIgnoringAsciiCase(name, expected[i].name)) {
            fields_.clear();
            failNamed(QStringLiteral("CSV File field %1: name \"%2\" does not match dataset field "
                                     "name \"%3\".")
                          .arg(i)
                          .arg(name, expected[i].name));
        }
    }
}

void CsvDataset::loadFromCsvFile(const QString& path) {
    // The old records go before the new file is read, and the members are set only after the last
    // cell: a load that fails leaves the dataset inactive and empty.
    close();
    QByteArray text = readWholeFile(path);
    CsvReader reader(text, settings_.csv);
    readHeader(reader);

    // The values are gathered at the front of the text itself: a cell never has more bytes than
    // the text it was read from, so they never overtake the reading.
    const size_t fieldCount = fields_.size();
    char* const bytes = text.data();
    qsizetype used = 0;
    std::vector<qsizetype> starts;
    std::vector<qint32> sizes;
    const auto lineEnds = size_t(std::count(text.cbegin(), text.cend(), '\n'));
    starts.reserve(lineEnds + 1);
    sizes.reserve((lineEnds + 1) * fieldCount);
    while (!reader.atEnd()) {
        starts.push_back(used);
        size_t index = 0;
        bool lineEnded = false;
        while (!lineEnded) {
            // A record with more cells than fields ends the load; one with fewer is filled up
            // below.
            if (index >= fieldCount) {
                if (settings_.fieldsFromEachFile) fields_.clear();
                fail(QStringLiteral("List index (%1) out of bounds").arg(fieldCount));
            }
            const int width = fields_[index].width;
            const QByteArrayView cell = reader.nextCell(lineEnded, keepBytesFor(width));
            // With a width of 5 the reader is asked to keep 6 bytes, and the sixth shows whether
            // the fifth ended a character.
            const qsizetype kept = utf8CutPoint(cell.data(), cell.size(), width);
            // Source and target may overlap in the same buffer, which memcpy doesn't allow.
            std::memmove(bytes + used, cell.data(), size_t(kept));
            used += kept;
            sizes.push_back(qint32(kept));
            ++index;
        }
        // Three cells in a table of five fields get two entries of -1, which keeps the index
        // arithmetic on sizes_ valid.
        sizes.insert(sizes.end(), fieldCount - index, -1);
    }
    text.truncate(used);
    if (text.capacity() > 2 * used + 4096) text.squeeze();

    bytes_ = std::move(text);
    starts_ = std::move(starts);
    sizes_ = std::move(sizes);
    garbage_ = 0;
    state_ = State::Browse;
    cursor_ = starts_.empty() ? -1 : 0;
    eof_ = starts_.empty();
    savedRecordsChanged();
    emit changed();
}

void CsvDataset::saveToCsvFile(const QString& path) {
    requireActive();
    // Opened before first(), so a path that fails here leaves the cursor and the pending record as
    // they were.
    WholeFileWriter file(path);
    // Settles a pending record, which writeRecords would otherwise miss, and leaves the cursor on
    // the first record after saving.
    first();
    const QByteArray header = headerLine(fields_, settings_.csv);
    file.write(header.constData(), header.size());
    ChunkedWriter out(file);
    writeRecords(out, bytes_, starts_, sizes_, fields_.size(), settings_.csv);
    out.flush();
    file.commit();
}

void CsvDataset::close() {
    if (settings_.fieldsFromEachFile) fields_.clear();
    // Closing a second time emits nothing. A pending record is dropped without
    // updateRecordRequested.
    if (state_ == State::Inactive && starts_.empty()) return;
    bytes_.clear();
    starts_.clear();
    sizes_.clear();
    garbage_ = 0;
    pendingValues_.clear();
    pendingModified_ = false;
    state_ = State::Inactive;
    cursor_ = -1;
    cursorBeforeInsert_ = -1;
    eof_ = true;
    savedRecordsChanged();
    emit changed();
}

void CsvDataset::first() {
    requireActive();
    settle();
    cursor_ = starts_.empty() ? -1 : 0;
    eof_ = starts_.empty();
    emit changed();
}

void CsvDataset::next() {
    requireActive();
    settle();
    if (cursor_ + 1 < recordCount()) {
        ++cursor_;
        eof_ = false;
    } else {
        // The cursor stays on the last record: of three, next() at 2 only sets eof_. With no
        // records it stays at -1.
        eof_ = true;
    }
    emit changed();
}

void CsvDataset::last() {
    requireActive();
    settle();
    cursor_ = recordCount() - 1;
    eof_ = starts_.empty();
    emit changed();
}

void CsvDataset::moveTo(int index) {
    requireActive();
    if (index < 0 || index >= recordCount())
        fail(QStringLiteral("List index (%1) out of bounds").arg(index));
    // After the range check, so a bad index leaves a pending record alone. Saving adds a new
    // record at the end, so index still means the same record.
    settle();
    cursor_ = index;
    eof_ = false;
    emit changed();
}

bool CsvDataset::hasCurrent() const {
    return state_ == State::Insert || (active() && cursor_ >= 0);
}

FieldValue CsvDataset::value(const QString& fieldName) const {
    return value(requireField(fieldName));
}

FieldValue CsvDataset::value(int field) const {
    if (field < 0 || size_t(field) >= fields_.size() || !hasCurrent()) return std::nullopt;
    if (pending()) return pendingValues_[size_t(field)];
    return fieldValue(cursor_, field);
}

void CsvDataset::setValue(const QString& fieldName, const FieldValue& value) {
    setValue(requireField(fieldName), value);
}

void CsvDataset::setValue(int field, const FieldValue& value) {
    requirePending();
    if (field < 0 || size_t(field) >= fields_.size())
        fail(QStringLiteral("List index (%1) out of bounds").arg(field));
    FieldValue stored = value;
    // Cut before the comparison: text that differs only beyond the width is no change and leaves
    // the record unmodified.
    if (stored) *stored = cutToUtf8Bytes(*stored, fields_[size_t(field)].width);
    FieldValue& slot = pendingValues_[size_t(field)];
    if (slot.has_value() == stored.has_value() && (!slot || *slot == *stored)) return;
    slot = std::move(stored);
    // When a saved record is edited, savePending() encodes only the fields marked here.
    pendingChanged_[size_t(field)] = true;
    pendingModified_ = true;
    emit changed();
}

void CsvDataset::append() {
    requireActive();
    settle();
    state_ = State::Insert;
    pendingValues_.assign(fields_.size(), std::nullopt);
    pendingChanged_.assign(fields_.size(), false);
    pendingModified_ = false;
    // Read after settle(), which may have moved the cursor; dropPending() goes back to it.
    cursorBeforeInsert_ = cursor_;
    cursor_ = -1;
    eof_ = false;
    emit changed();
}

void CsvDataset::edit() {
    requireActive();
    // A second call keeps what has been entered so far.
    if (pending()) return;
    if (starts_.empty()) {
        append();
        return;
    }
    if (cursor_ < 0) cursor_ = 0;
    state_ = State::Edit;
    pendingValues_ = record(cursor_);
    pendingChanged_.assign(fields_.size(), false);
    pendingModified_ = false;
    emit changed();
}

void CsvDataset::post() {
    requirePending();
    updateRecord();
    // A handler of updateRecordRequested may already have posted or cancelled the record. Unlike
    // settle(), this saves an unmodified one too.
    if (pending()) savePending();
}

void CsvDataset::savePending() {
    const size_t fieldCount = fields_.size();
    QByteArray bytes;
    std::vector<qint32> sizes(fieldCount, -1);
    for (size_t f = 0; f < fieldCount; ++f) {
        qsizetype size = 0;
        const char* data = nullptr;
        QByteArray encoded;
        // Decoding and encoding again would replace malformed bytes, so unchanged cells skip it.
        if (state_ == State::Edit && !pendingChanged_[f]) {
            data = cellData(cursor_, int(f), &size);  // kept byte for byte
        } else if (pendingValues_[f]) {
            encoded = pendingValues_[f]->toUtf8();
            data = encoded.constData();
            size = encoded.size();
        }
        // A null pointer means no value; an empty text has a pointer and is stored with size 0.
        if (data) {
            bytes.append(data, size);
            sizes[f] = qint32(size);
        }
    }
    if (state_ == State::Insert) {
        starts_.push_back(bytes_.size());
        sizes_.insert(sizes_.end(), sizes.begin(), sizes.end());
        cursor_ = recordCount() - 1;
    } else {
        // Counted before the new sizes overwrite the old ones.
        garbage_ += recordBytes(cursor_);
        // The record keeps its position in the table; only its bytes move to the end of bytes_, so
        // this has to come before the append.
        starts_[size_t(cursor_)] = bytes_.size();
        std::copy(sizes.begin(), sizes.end(),
                  sizes_.begin() + qsizetype(size_t(cursor_) * fieldCount));
    }
    bytes_.append(bytes);
    pendingValues_.clear();
    pendingModified_ = false;
    state_ = State::Browse;
    eof_ = false;
    compact();
    savedRecordsChanged();
    emit changed();
}

void CsvDataset::dropPending() {
    if (state_ == State::Insert) {
        cursor_ = cursorBeforeInsert_;
        eof_ = starts_.empty();
    }
    pendingValues_.clear();
    pendingModified_ = false;
    state_ = State::Browse;
    emit changed();
}

void CsvDataset::cancel() {
    if (pending()) dropPending();
}

void CsvDataset::deleteCurrent() {
    if (!active()) failNamed(QStringLiteral("The dataset is empty"));
    if (state_ == State::Insert) {
        dropPending();  // the unsaved new record is what is shown: it goes
        return;
    }
    if (starts_.empty() || cursor_ < 0) failNamed(QStringLiteral("The dataset is empty"));
    pendingValues_.clear();
    pendingModified_ = false;
    state_ = State::Browse;
    const qsizetype fieldCount = qsizetype(fields_.size());
    garbage_ += recordBytes(cursor_);
    starts_.erase(starts_.begin() + cursor_);
    const auto firstSize = sizes_.begin() + cursor_ * fieldCount;
    sizes_.erase(firstSize, firstSize + fieldCount);
    // Deleting the last of three moves the cursor from 2 to 1, and deleting the only record to -1;
    // elsewhere the following record takes the place.
    if (cursor_ >= recordCount()) cursor_ = recordCount() - 1;
    eof_ = starts_.empty();
    compact();
    savedRecordsChanged();
    emit changed();
}

void CsvDataset::settle() {
    if (!pending()) return;
    updateRecord();
    if (!pending()) return;
    if (pendingModified_)
        savePending();
    else
        dropPending();
}

void CsvDataset::updateRecord() {
    if (pending()) emit updateRecordRequested();
}

int CsvDataset::findRecord(const QString& fieldName, const FieldValue& key,
                           bool caseInsensitive) const {
    requireActive();
    const int field = requireField(fieldName);
    FieldValue cutKey = key;
    // Stored values are cut, so the key is cut the same way: with width 5, "abcdefg" finds
    // "abcde".
    if (cutKey) *cutKey = cutToUtf8Bytes(*cutKey, fields_[size_t(field)].width);
    for (int i = 0; i < recordCount(); ++i) {
        if (keyMatches(cutKey, fieldValue(i, field), caseInsensitive)) return i;
    }
    return -1;
}

bool CsvDataset::locate(const QString& fieldName, const FieldValue& key, bool caseInsensitive) {
    requireActive();
    if (starts_.empty() && state_ != State::Insert) return false;
    // Searched before settling: a key that isn't found leaves the pending record pending. Its
    // unsaved values aren't searched.
    const int found = findRecord(fieldName, key, caseInsensitive);
    if (found < 0) return false;
    settle();
    cursor_ = found;
    eof_ = false;
    emit changed();
    return true;
}

void CsvDataset::savedRecordsChanged() {
    ++revision_;
    // Cleared whole, as a deletion shifts the index of later records. References returned by
    // record() end here.
    recordCache_.clear();
}

const char* CsvDataset::cellData(int index, int field, qsizetype* size) const {
    const size_t fieldCount = fields_.size();
    const qint32* sizes = sizes_.data() + size_t(index) * fieldCount;
    if (sizes[field] < 0) return nullptr;
    qsizetype offset = starts_[size_t(index)];
    // With sizes 3, -1 and 4, field 2 begins 3 bytes after the record's start.
    for (int f = 0; f < field; ++f) offset += std::max(sizes[f], 0);
    *size = sizes[field];
    return bytes_.constData() + offset;
}

qsizetype CsvDataset::recordBytes(int index) const {
    const size_t fieldCount = fields_.size();
    qsizetype total = 0;
    for (size_t f = 0; f < fieldCount; ++f)
        total += std::max(sizes_[size_t(index) * fieldCount + f], 0);
    return total;
}

// Changed and deleted records leave their old bytes behind; they are dropped once they make up
// half of the buffer, so the cost stays linear in the number of changes.
void CsvDataset::compact() {
    // With 8000 bytes in the buffer, 5000 of them dead, the remaining 3000 are copied; below 4096
    // dead bytes nothing is moved.
    if (garbage_ < 4096 || garbage_ * 2 < bytes_.size()) return;
    QByteArray bytes;
    bytes.reserve(bytes_.size() - garbage_);
    for (int r = 0; r < recordCount(); ++r) {
        const qsizetype start = starts_[size_t(r)];
        starts_[size_t(r)] = bytes.size();
        bytes.append(bytes_.constData() + start, recordBytes(r));
    }
    bytes_ = std::move(bytes);
    garbage_ = 0;
}

FieldValue CsvDataset::fieldValue(int index, int field) const {
    if (index < 0 || index >= recordCount() || field < 0 || size_t(field) >= fields_.size())
        return std::nullopt;
    qsizetype size = 0;
    const char* data = cellData(index, field, &size);
    if (!data) return std::nullopt;
    // fromRawData makes no copy, but the decoded text owns its characters and may outlive changes
    // to bytes_.
    return decodeUtf8(QByteArray::fromRawData(data, size));
}

const Record& CsvDataset::record(int index) const {
    auto found = recordCache_.find(index);
    if (found == recordCache_.end()) {
        // Decoded on first use and kept until savedRecordsChanged(); an index out of range gives a
        // record without values.
        Record values(fields_.size());
        for (size_t f = 0; f < fields_.size(); ++f) values[f] = fieldValue(index, int(f));
        found = recordCache_.emplace(index, std::move(values)).first;
    }
    return found->second;
}
