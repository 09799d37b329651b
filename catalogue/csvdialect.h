#pragma once

#include <QByteArray>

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

// Cuts a whole text into rows of cells. An empty line gives a row of one empty cell; a single line
// end after the last line adds nothing.
std::vector<CsvRow> parseCsv(const QByteArray& text, const CsvOptions& options);

// A value as written: line breaks folded to one LF, then quoted (quotes doubled) when it is not
// empty and holds a delimiter, quote, CR or LF, or has outer whitespace under quoteOuterWhitespace.
QByteArray encodeCsvValue(const QByteArray& value, const CsvOptions& options);

// A whole line: the encoded cells joined by the delimiter, followed by one LF.
QByteArray encodeCsvRow(const CsvRow& cells, const CsvOptions& options);
