#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <limits>
#include <vector>

// The one CSV dialect of the program: the lens catalogue reads and writes it with the apostrophe
// as quote and leading blanks skipped; the EXIF readout reads it with the double quote and blanks
// kept. Lines end at LF, CR or CR LF; a quoted part keeps delimiters and line breaks (each break
// becomes one LF), a doubled quote inside it stands for one quote, and a quoted part that is never
// closed runs to the end of the text. Quoted and unquoted parts may mix inside one cell.
struct CsvOptions {
    char delimiter = ',';
    char quoteChar = '\'';
    bool ignoreOuterWhitespace = true;  // reading: blanks (not tabs) at the start of a cell skipped
    bool quoteOuterWhitespace = true;   // writing: a value with a blank or tab at either end quoted
};

using CsvRow = std::vector<QByteArray>;

// Reads a text cell by cell, so a caller can stop at the first bad line and keep only the bytes
// it stores: one pass, no copy of the text, linear in its size.
class CsvReader {
public:
    static constexpr qsizetype keepAll = std::numeric_limits<qsizetype>::max();

    // The text must outlive the reader.
    CsvReader(const QByteArray& text, const CsvOptions& options);

    // True when no line is left. A single line end after the last line starts no new line.
    bool atEnd() const { return atLineStart_ && pos_ >= size_; }
    // Reads the next cell of the current line into `cell`, keeping at most `keepBytes` of its
    // bytes (the rest is read and dropped). Returns true when the cell ended its line.
    bool readCell(QByteArray& cell, qsizetype keepBytes = keepAll);
    // The same, appending the cell's bytes to `out`; keepBytes counts the appended bytes only.
    bool appendCell(QByteArray& out, qsizetype keepBytes = keepAll);
    // Reads the rest of the current line.
    CsvRow readRow();

private:
    void take(QByteArray& out, const char* from, qsizetype count);

    const char* data_;
    qsizetype size_;
    qsizetype pos_ = 0;
    CsvOptions options_;
    bool special_[256] = {};  // bytes that end an unquoted run
    bool atLineStart_ = true;
    qsizetype cellEnd_ = 0;  // where the cell being read may end in its output
};

// Cuts a whole text into rows of cells. An empty line gives a row of one empty cell; a single line
// end after the last line adds nothing.
std::vector<CsvRow> parseCsv(const QByteArray& text, const CsvOptions& options);

// A value as written: line breaks folded to one LF, then quoted (quotes doubled) when it is not
// empty and holds a delimiter, quote, CR or LF, or has outer whitespace under quoteOuterWhitespace.
QByteArray encodeCsvValue(const QByteArray& value, const CsvOptions& options);
// The same, appended to `out` without a temporary.
void appendCsvValue(QByteArray& out, QByteArrayView value, const CsvOptions& options);

// A whole line: the encoded cells joined by the delimiter, followed by one LF.
QByteArray encodeCsvRow(const CsvRow& cells, const CsvOptions& options);
