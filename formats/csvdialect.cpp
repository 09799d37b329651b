/*
 * Splits CSV bytes into cells and turns values back into CSV text, following the delimiter, quote
 * and blank rules of the options. Reading moves one position forward through the text: nextCell()
 * finds the runs that make up a cell, take() gathers them, and readRow() and parseCsv() repeat
 * this until the line or the text ends. Writing goes through CsvWriter::write(), which fills room
 * that appendCsvValue() has set aside. Both directions use findAny() to pass quickly over ordinary
 * text.
 */
#include "formats/csvdialect.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Multiplying this by a byte value copies the value into all eight bytes: 0x2C becomes
// 0x2C2C2C2C2C2C2C2C.
constexpr quint64 kOnes = 0x0101010101010101ULL;
constexpr quint64 kHighs = 0x8080808080808080ULL;

// High bit set in each byte of `word` equal to c. Borrows can mark bytes above a match, never
// below it, so the lowest mark is always the first match.
quint64 matches(quint64 word, char c) {
    // The XOR turns an equal byte into zero. Subtracting one then sets its high bit, and ~x drops
    // bytes whose high bit was already set.
    const quint64 x = word ^ (kOnes * static_cast<unsigned char>(c));
    return (x - kOnes) & ~x & kHighs;
}

// Position of the first of the bytes a, b, c, d at or after `from`, else `size`. Eight bytes are
// tested at a time, so long cells cost little more than reading them.
qsizetype findAny(const char* data, qsizetype from, qsizetype size, char a, char b, char c,
                  char d) {
    // The lowest mark is the first byte in memory only on a little-endian machine; elsewhere the
    // loop below does all the work.
    if constexpr (std::endian::native == std::endian::little) {
        for (; from + 8 <= size; from += 8) {
            quint64 word;
            std::memcpy(&word, data + from, 8);
            const quint64 found =
                matches(word, a) | matches(word, b) | matches(word, c) | matches(word, d);
            // A mark sits in bit 7 of its byte, so a match in the third byte gives 23 trailing
            // zeros, and 23 >> 3 is offset 2.
            if (found) return from + (std::countr_zero(found) >> 3);
        }
    }
    while (from < size && data[from] != a && data[from] != b && data[from] != c && data[from] != d)
        ++from;
    return from;
}

}  // namespace

CsvReader::CsvReader(const QByteArray& text, const CsvOptions& options)
    : data_(text.constData()), size_(text.size()), options_(options) {}

// The first run is only pointed at. A second one forces a copy, as in 'it''s', where the runs it,
// ' and s are joined in buffer_. Bytes beyond keepBytes_ are not stored.
void CsvReader::take(const char* from, qsizetype count) {
    if (runs_ == 0) {
        viewData_ = from;
        viewSize_ = count;
        runs_ = 1;
        return;
    }
    if (runs_ == 1) {
        buffer_.resize(0);
        buffer_.append(viewData_, std::min(viewSize_, keepBytes_));
        runs_ = 2;
    }
    const qsizetype room = keepBytes_ - buffer_.size();
    if (room > 0) buffer_.append(from, std::min(count, room));
}

QByteArrayView CsvReader::nextCell(bool& lineEnded, qsizetype keepBytes) {
    // Static because viewData_ may still point at it after the return: a quoted cell holding just
    // one line break is a single run.
    static const char lineFeed = '\n';
    runs_ = 0;
    viewData_ = data_ + pos_;
    viewSize_ = 0;
    keepBytes_ = keepBytes;
    atLineStart_ = false;
    lineEnded = false;
    if (options_.ignoreOuterWhitespace) {
        while (pos_ < size_ && data_[pos_] == ' ') ++pos_;
    }
    const char quote = options_.quoteChar;
    bool delimited = false;
    while (pos_ < size_) {
        const char c = data_[pos_];
        if (c == options_.delimiter) {
            ++pos_;
            delimited = true;
            break;
        }
        if (c == '\n' || c == '\r') {
            ++pos_;
            if (c == '\r' && pos_ < size_ && data_[pos_] == '\n') ++pos_;
            lineEnded = true;
            break;
        }
        if (c != quote) {
            const qsizetype end =
                findAny(data_, pos_ + 1, size_, options_.delimiter, quote, '\r', '\n');
            take(data_ + pos_, end - pos_);
            pos_ = end;
            continue;
        }
        // A quoted part: up to the next single quote, or to the end of the text.
        ++pos_;
        while (pos_ < size_) {
            const qsizetype end = findAny(data_, pos_, size_, quote, quote, '\r', '\n');
            if (end > pos_) take(data_ + pos_, end - pos_);
            pos_ = end;
            if (pos_ >= size_) break;
            if (data_[pos_] == quote) {
                // Of a doubled quote one is kept and both are passed. A single quote ends the
                // quoted part but not the cell, so 'a,b'c reads as a,bc.
                if (pos_ + 1 < size_ && data_[pos_ + 1] == quote) {
                    take(data_ + pos_, 1);
                    pos_ += 2;
                    continue;
                }
                ++pos_;
                break;
            }
            take(&lineFeed, 1);
            pos_ += (data_[pos_] == '\r' && pos_ + 1 < size_ && data_[pos_ + 1] == '\n') ? 2 : 1;
        }
    }
    if (!delimited) lineEnded = true;  // a line end, or the end of the text
    // After "a," the position is at the end of the text but this is false, so atEnd() lets one
    // more call return the empty last cell.
    atLineStart_ = lineEnded;
    if (runs_ == 2) return QByteArrayView(buffer_);
    return QByteArrayView(viewData_, std::min(viewSize_, keepBytes));
}

bool CsvReader::readCell(QByteArray& cell, qsizetype keepBytes) {
    bool lineEnded = false;
    cell = nextCell(lineEnded, keepBytes).toByteArray();
    return lineEnded;
}

CsvRow CsvReader::readRow() {
    CsvRow row;
    // At least one cell is read, even at the end of the text, so parseCsv() asks atEnd() before
    // each row.
    bool lineEnded = false;
    while (!lineEnded) row.push_back(nextCell(lineEnded).toByteArray());
    return row;
}

std::vector<CsvRow> parseCsv(const QByteArray& text, const CsvOptions& options) {
    std::vector<CsvRow> rows;
    CsvReader reader(text, options);
    while (!reader.atEnd()) rows.push_back(reader.readRow());
    return rows;
}

namespace {

bool isOuterBlank(char c) { return c == ' ' || c == '\t'; }

// Every CR LF and lone CR becomes one LF.
QByteArray foldLineBreaks(QByteArrayView value) {
    QByteArray folded;
    folded.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\r') {
            folded.append('\n');
            if (i + 1 < value.size() && value[i + 1] == '\n') ++i;
        } else {
            folded.append(c);
        }
    }
    return folded;
}

}  // namespace

CsvWriter::CsvWriter(const CsvOptions& options) : options_(options) {}

bool CsvWriter::hasSpecial(QByteArrayView bytes) const {
    return findAny(bytes.data(), 0, bytes.size(), options_.delimiter, options_.quoteChar, '\r',
                   '\n') < bytes.size();
}

bool CsvWriter::quotesOuterWhitespace(QByteArrayView value) const {
    return options_.quoteOuterWhitespace && !value.isEmpty() &&
           (isOuterBlank(value.front()) || isOuterBlank(value.back()));
}

char* CsvWriter::write(char* out, QByteArrayView value) const {
    if (value.isEmpty()) return out;
    const char* text = value.data();
    qsizetype size = value.size();
    const char quoteChar = options_.quoteChar;
    const bool special = hasSpecial(value);
    const bool quote = special || quotesOuterWhitespace(value);
    QByteArray folded;
    // Folding can only shorten the value, so the room reckoned from its original size still
    // suffices.
    if (special && value.contains('\r')) {
        folded = foldLineBreaks(value);
        text = folded.constData();
        size = folded.size();
    }
    if (!quote) {
        std::memcpy(out, text, size_t(size));
        return out + size;
    }
    *out++ = quoteChar;
    for (qsizetype i = 0; i < size; ++i) {
        *out++ = text[i];
        if (text[i] == quoteChar) *out++ = quoteChar;
    }
    *out++ = quoteChar;
    return out;
}

void appendCsvValue(QByteArray& out, QByteArrayView value, const CsvOptions& options) {
    const qsizetype start = out.size();
    // The worst case is a value made of quotes: three become six, and the enclosing pair makes 8,
    // which is maxEncodedSize(3). The value must not point into out, as resizing may move its
    // bytes.
    out.resize(start + CsvWriter::maxEncodedSize(value.size()));
    char* end = CsvWriter(options).write(out.data() + start, value);
    out.truncate(end - out.constData());
}

QByteArray encodeCsvValue(const QByteArray& value, const CsvOptions& options) {
    QByteArray out;
    appendCsvValue(out, value, options);
    return out;
}

QByteArray encodeCsvRow(const CsvRow& cells, const CsvOptions& options) {
    QByteArray out;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) out.append(options.delimiter);
        appendCsvValue(out, cells[i], options);
    }
    // A row without cells and a row of one empty cell both come out as a lone LF.
    out.append('\n');
    return out;
}
