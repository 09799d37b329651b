/*
 * Turns delimited text into rows of cells and back. Reading moves one position forward through the
 * bytes; each cell call reports whether it also ended the line, and a row is built by asking for
 * cells until one does. Writing quotes a value only when its content or the options call for it.
 * Both directions reduce CR LF and a lone CR inside a value to LF, so such a value doesn't come
 * back byte for byte.
 */
#include "catalogue/csvdialect.h"

#include <algorithm>

CsvReader::CsvReader(const QByteArray& text, const CsvOptions& options)
    : data_(text.constData()), size_(text.size()), options_(options) {
    // Marks the bytes that stop a plain run. The index goes through unsigned char because a plain
    // char above 127 may be negative.
    for (const char c : {options.delimiter, options.quoteChar, '\r', '\n'})
        special_[static_cast<unsigned char>(c)] = true;
}

// Bytes beyond the cell's limit are dropped, but the caller still moves past them, so a shortened
// cell leaves the position right for the next one.
void CsvReader::take(QByteArray& out, const char* from, qsizetype count) {
    const qsizetype room = cellEnd_ - out.size();
    if (room > 0) out.append(from, std::min(count, room));
}

bool CsvReader::readCell(QByteArray& cell, qsizetype keepBytes) {
    cell.resize(0);
    return appendCell(cell, keepBytes);
}

bool CsvReader::appendCell(QByteArray& out, qsizetype keepBytes) {
    // The limit is a total size of out: 10 bytes already there and keepBytes 3 give 13. Comparing
    // by subtraction keeps the sum from overflowing.
    cellEnd_ = keepBytes > keepAll - out.size() ? keepAll : out.size() + keepBytes;
    atLineStart_ = false;
    if (options_.ignoreOuterWhitespace) {
        while (pos_ < size_ && data_[pos_] == ' ') ++pos_;
    }
    const char quote = options_.quoteChar;
    while (pos_ < size_) {
        const char c = data_[pos_];
        if (c == options_.delimiter) {
            ++pos_;
            return false;
        }
        if (c == '\n' || c == '\r') {
            ++pos_;
            if (c == '\r' && pos_ < size_ && data_[pos_] == '\n') ++pos_;
            atLineStart_ = true;
            return true;
        }
        // A quote opens a quoted part anywhere in a cell, not just at its start: ab"c,d"e reads as
        // abc,de.
        if (c != quote) {
            qsizetype end = pos_ + 1;
            while (end < size_ && !special_[static_cast<unsigned char>(data_[end])]) ++end;
            take(out, data_ + pos_, end - pos_);
            pos_ = end;
            continue;
        }
        // A quoted part: up to the next single quote, or to the end of the text.
        ++pos_;
        while (pos_ < size_) {
            qsizetype end = pos_;
            while (end < size_ && data_[end] != quote && data_[end] != '\r' && data_[end] != '\n')
                ++end;
            take(out, data_ + pos_, end - pos_);
            pos_ = end;
            if (pos_ >= size_) break;
            const char q = data_[pos_];
            if (q == quote) {
                if (pos_ + 1 < size_ && data_[pos_ + 1] == quote) {
                    take(out, &quote, 1);
                    pos_ += 2;
                    continue;
                }
                ++pos_;
                break;
            }
            take(out, "\n", 1);
            pos_ += (q == '\r' && pos_ + 1 < size_ && data_[pos_ + 1] == '\n') ? 2 : 1;
        }
    }
    // The end of the text ends the line too, also after an unclosed quote. In "a," the second cell
    // is read here as empty.
    atLineStart_ = true;
    return true;
}

CsvRow CsvReader::readRow() {
    CsvRow row;
    bool lineEnded = false;
    while (!lineEnded) {
        QByteArray cell;
        lineEnded = readCell(cell);
        row.push_back(std::move(cell));
    }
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

void appendCsvValue(QByteArray& out, QByteArrayView value, const CsvOptions& options) {
    // Nothing is written for an empty value, and the reads of the first and last byte below need
    // at least one.
    if (value.isEmpty()) return;
    QByteArray folded;
    if (value.contains('\r')) {
        folded = foldLineBreaks(value);
        // The view now points into folded, which must therefore live as long as value is used.
        value = folded;
    }
    const char* text = value.data();
    const qsizetype size = value.size();
    bool quote = options.quoteOuterWhitespace &&
                 (isOuterBlank(text[0]) || isOuterBlank(text[size - 1]));
    for (qsizetype i = 0; !quote && i < size; ++i) {
        const char c = text[i];
        // CR needs no test, as the folding above has removed it.
        quote = c == options.delimiter || c == options.quoteChar || c == '\n';
    }
    if (!quote) {
        out.append(text, size);
        return;
    }
    out.append(options.quoteChar);
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (text[i] == options.quoteChar) {
            // Copies up to and including the quote, so a"b is written as "a""b".
            out.append(text + start, i + 1 - start);  // the quote, then once more
            out.append(options.quoteChar);
            start = i + 1;
        }
    }
    out.append(text + start, size - start);
    out.append(options.quoteChar);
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
    // A row without cells gives a bare LF, which reads back as one empty cell.
    out.append('\n');
    return out;
}
