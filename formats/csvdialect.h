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

// Reads a text cell by cell, so a caller can stop at the first bad line: one pass, linear in the
// size of the text. A cell that is one plain run of the text is handed out without a copy.
class CsvReader {
  public:
    static constexpr qsizetype keepAll = std::numeric_limits<qsizetype>::max();

    // The text must outlive the reader.
    CsvReader(const QByteArray& text, const CsvOptions& options);

    // True when no line is left. A single line end after the last line starts no new line.
    bool atEnd() const { return atLineStart_ && pos_ >= size_; }
    // The next cell of the current line, at most keepBytes of it (the rest is read and dropped).
    // The view lasts until the next call; lineEnded tells whether the cell ended its line. The
    // cell's bytes never outnumber the bytes of the text it was read from.
    QByteArrayView nextCell(bool& lineEnded, qsizetype keepBytes = keepAll);
    // The same as a copy; returns true when the cell ended its line.
    bool readCell(QByteArray& cell, qsizetype keepBytes = keepAll);
    // Reads the rest of the current line.
    CsvRow readRow();

  private:
    void take(const char* from, qsizetype count);

    const char* data_;
    qsizetype size_;
    qsizetype pos_ = 0;
    CsvOptions options_;
    bool atLineStart_ = true;
    // The cell being read: a view into the text while it is one run, else built in buffer_.
    const char* viewData_ = nullptr;
    qsizetype viewSize_ = 0;
    int runs_ = 0;
    qsizetype keepBytes_ = keepAll;
    QByteArray buffer_;
};

// Writes values in the dialect into a buffer the caller has sized.
class CsvWriter {
  public:
    explicit CsvWriter(const CsvOptions& options);
    // Room that one value of `size` bytes can take once encoded.
    static qsizetype maxEncodedSize(qsizetype size) { return 2 * size + 2; }
    // Encodes the value at `out` and returns the end of what was written.
    char* write(char* out, QByteArrayView value) const;
    // Whether the bytes hold a delimiter, quote, CR or LF: a value without any of them is written
    // as it is unless it has outer whitespace to quote.
    bool hasSpecial(QByteArrayView bytes) const;
    bool quotesOuterWhitespace(QByteArrayView value) const;

  private:
    CsvOptions options_;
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
