/*
 * Pins down the CSV dialect on bytes in memory: text is cut into rows of cells, and values are
 * encoded back into cells. The same parser and encoder run under two sets of options, one quoting
 * with the apostrophe and skipping leading blanks, the other quoting with the double quote and
 * keeping them. Encoded values are also fed back to the parser, so that the two sides are held to
 * the same rules. The closing tests read cell by cell with a byte limit and parse a long cell made
 * of several parts.
 */
#include <QByteArray>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "formats/csvdialect.h"
#include "support/qstringprint.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// The third option is the one that skips blanks in front of a cell; the readout options turn it
// off.
CsvOptions catalogueOptions() { return CsvOptions{',', '\'', true, true}; }
CsvOptions readoutOptions() { return CsvOptions{',', '"', false, true}; }

// Turns each cell into a std::string, so that the expected rows can be written as nested literals.
Rows parse(const std::string& text, const CsvOptions& options) {
    Rows rows;
    for (const CsvRow& row : parseCsv(QByteArray::fromStdString(text), options)) {
        rows.emplace_back();
        for (const QByteArray& cell : row) rows.back().push_back(cell.toStdString());
    }
    return rows;
}

struct ParseCase {
    const char* name;
    std::string text;
    Rows rows;
};

// Test listings name the case rather than dump its bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class CatalogueParse : public testing::TestWithParam<ParseCase> {};

TEST_P(CatalogueParse, CutsLinesAndCells) {
    EXPECT_EQ(parse(GetParam().text, catalogueOptions()), GetParam().rows);
}

// Quotes may open and close anywhere in a cell, so ab'c,d'e is the one cell abc,de. A line end
// closes a row and does not open another: "a\n" is one row, "a\n\n" adds a row with one empty
// cell, and empty text has no rows. CR LF counts as one line end, LF CR as two. Inside quotes each
// line break becomes a single LF. A quote that is never closed takes in everything up to the end
// of the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, CatalogueParse,
    testing::Values(
        ParseCase{"ExampleFile",
                  "Lens,Fnumber,MaxAperture,Focal,Focal35,Serial\n"
                  "Manual 50mm f/1.4,1.4,1.4,50,75,104233\n"
                  "'Tele 135mm f/3.5 ''A''','3,5','3,5',135,202,\n",
                  {{"Lens", "Fnumber", "MaxAperture", "Focal", "Focal35", "Serial"},
                   {"Manual 50mm f/1.4", "1.4", "1.4", "50", "75", "104233"},
                   {"Tele 135mm f/3.5 'A'", "3,5", "3,5", "135", "202", ""}}},
        ParseCase{"QuotedPartInsideUnquoted", "ab'c,d'e", {{"abc,de"}}},
        ParseCase{"UnquotedAfterQuotedPart", "'ab'cd", {{"abcd"}}},
        ParseCase{"DoubledQuote", "'it''s'", {{"it's"}}},
        ParseCase{"OnlyADoubledQuote", "''''", {{"'"}}},
        ParseCase{"EmptyQuotedPart", "'',x", {{"", "x"}}},
        ParseCase{"LeadingBlanksSkipped", "  a,  b", {{"a", "b"}}},
        ParseCase{"TrailingBlanksKept", "a  ,b  ", {{"a  ", "b  "}}},
        ParseCase{"QuotedBlanksKept", "'  a  ',  '  b'", {{"  a  ", "  b"}}},
        ParseCase{"TabNotSkipped", "\ta,b\t", {{"\ta", "b\t"}}},
        ParseCase{"BlanksOnlyLine", "   \nx", {{""}, {"x"}}},
        ParseCase{"CrLfLineEnds", "a,b\r\nc\r\n", {{"a", "b"}, {"c"}}},
        ParseCase{"CrAloneEndsLine", "a\rb", {{"a"}, {"b"}}},
        ParseCase{"LfThenCrIsTwoLineEnds", "a\n\rb", {{"a"}, {""}, {"b"}}},
        ParseCase{"LineBreaksInsideQuotesBecomeLf", "'a\r\nb\rc\nd',e", {{"a\nb\nc\nd", "e"}}},
        ParseCase{"QuoteNeverClosed", "'abc,def\nghi\r\n", {{"abc,def\nghi\n"}}},
        ParseCase{"QuoteNeverClosedAfterText", "x,y'z\nw", {{"x", "yz\nw"}}},
        ParseCase{"FewerAndMoreCells", "a\nb,c,d\n", {{"a"}, {"b", "c", "d"}}},
        ParseCase{"EmptyLineBetween", "a\n\nb\n", {{"a"}, {""}, {"b"}}},
        ParseCase{"SecondLineEndAtEnd", "a\n\n", {{"a"}, {""}}},
        ParseCase{"SingleLineEndAtEndAddsNothing", "a\n", {{"a"}}},
        ParseCase{"NoFinalLineEnd", "a,b", {{"a", "b"}}}, ParseCase{"EmptyText", "", {}},
        ParseCase{"LoneLineEnd", "\n", {{""}}},
        ParseCase{"TrailingDelimiter", "a,\n,", {{"a", ""}, {"", ""}}},
        ParseCase{
            "ByteOrderMarkStaysInFirstCell", "\xEF\xBB\xBFLens,x", {{"\xEF\xBB\xBFLens", "x"}}},
        ParseCase{"DoubleQuoteIsOrdinary", "\"a,b\"", {{"\"a", "b\""}}},
        ParseCase{
            "Utf8Untouched", "\xC3\xA8,\xF0\x9F\x93\xB7", {{"\xC3\xA8", "\xF0\x9F\x93\xB7"}}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

class ReadoutParse : public testing::TestWithParam<ParseCase> {};

TEST_P(ReadoutParse, CutsLinesAndCells) {
    EXPECT_EQ(parse(GetParam().text, readoutOptions()), GetParam().rows);
}

// With the double quote as the quote character an apostrophe is ordinary text, and the blanks
// around x are kept on both sides.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadoutParse,
    testing::Values(ParseCase{"ApostropheIsOrdinary", "it's,'x'", {{"it's", "'x'"}}},
                    ParseCase{"QuotedCommaAndBlanksKept",
                              "\"28-70mm, F3.5\",  x ,y",
                              {{"28-70mm, F3.5", "  x ", "y"}}},
                    ParseCase{"DoubledDoubleQuote", "\"a\"\"b\"", {{"a\"b"}}},
                    ParseCase{"HeaderAndValues",
                              "SourceFile,CreateDate\r\n/p/a.jpg,2021:09:20\r\n",
                              {{"SourceFile", "CreateDate"}, {"/p/a.jpg", "2021:09:20"}}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

struct EncodeCase {
    const char* name;
    std::string value;
    std::string written;
};

void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

class CatalogueEncode : public testing::TestWithParam<EncodeCase> {};

TEST_P(CatalogueEncode, QuotesOnlyWhenNeeded) {
    const QByteArray value = QByteArray::fromStdString(GetParam().value);
    EXPECT_EQ(encodeCsvValue(value, catalogueOptions()).toStdString(), GetParam().written);
}

// The extra cell "end" proves that the encoded value closes its quotes, as an open quote would
// swallow it. A single row proves that line breaks inside the value do not end the line.
TEST_P(CatalogueEncode, ReadsBackAsWrittenWithLineBreaksFolded) {
    QByteArray value = QByteArray::fromStdString(GetParam().value);
    const QByteArray line = encodeCsvValue(value, catalogueOptions()) + ",end\n";
    const std::vector<CsvRow> rows = parseCsv(line, catalogueOptions());
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), 2u);
    // CR LF has to be replaced first; replacing single CRs first would turn each pair into two
    // LFs.
    EXPECT_EQ(rows[0][0], value.replace("\r\n", "\n").replace('\r', '\n'));
    EXPECT_EQ(rows[0][1], "end");
}

// Quotes are forced by the delimiter, the quote character, a line break, and a blank or tab at
// either end, but not by a blank inside. An outer tab is quoted although the parser would keep a
// bare one.
INSTANTIATE_TEST_SUITE_P(
    Cases, CatalogueEncode,
    testing::Values(
        EncodeCase{"Empty", "", ""}, EncodeCase{"Plain", "abc", "abc"},
        EncodeCase{"InnerBlank", "a b", "a b"}, EncodeCase{"LeadingBlank", " a", "' a'"},
        EncodeCase{"TrailingBlank", "a ", "'a '"}, EncodeCase{"LeadingTab", "\ta", "'\ta'"},
        EncodeCase{"TrailingTab", "a\t", "'a\t'"}, EncodeCase{"Comma", "3,5", "'3,5'"},
        EncodeCase{"Apostrophe", "it's", "'it''s'"},
        EncodeCase{"ExampleDescription", "Tele 135mm f/3.5 'A'", "'Tele 135mm f/3.5 ''A'''"},
        EncodeCase{"Lf", "a\nb", "'a\nb'"}, EncodeCase{"CrLfFolded", "a\r\nb", "'a\nb'"},
        EncodeCase{"CrFolded", "a\rb", "'a\nb'"},
        EncodeCase{"DoubleQuoteIsOrdinary", "a\"b", "a\"b"},
        EncodeCase{"Utf8", "\xC3\xA8 50", "\xC3\xA8 50"}),
    [](const testing::TestParamInfo<EncodeCase>& info) { return std::string(info.param.name); });

// The option governs outer whitespace alone: the comma in the second value still forces the
// quotes, which then enclose the blank as well.
TEST(CsvEncode, OuterWhitespaceLeftBareWhenNotAsked) {
    CsvOptions options = catalogueOptions();
    options.quoteOuterWhitespace = false;
    EXPECT_EQ(encodeCsvValue(" a\t", options), " a\t");
    EXPECT_EQ(encodeCsvValue(" a,", options), "' a,'");
}

// Only the configured quote character is doubled and forces quoting; the other one is written as
// it is.
TEST(CsvEncode, ReadoutQuoteIsTheDoubleQuote) {
    EXPECT_EQ(encodeCsvValue("it's", readoutOptions()), "it's");
    EXPECT_EQ(encodeCsvValue("a\"b", readoutOptions()), "\"a\"\"b\"");
}

// Empty cells keep their place, so three of them give two commas.
TEST(CsvEncode, RowJoinsCellsAndEndsWithLf) {
    EXPECT_EQ(encodeCsvRow({"Lens", "x y", "", "3,5"}, catalogueOptions()), "Lens,x y,,'3,5'\n");
    EXPECT_EQ(encodeCsvRow({"", "", ""}, catalogueOptions()), ",,\n");
}

TEST(CsvReader, KeepsOnlyTheAskedBytesOfALongCell) {
    const QByteArray text = "'" + QByteArray(100000, 'q') + "''x'," + QByteArray(5000, 'y') + "\nz";
    CsvReader reader(text, catalogueOptions());
    // Set to true beforehand so that the check after the first call shows nextCell really writes
    // false.
    bool lineEnded = true;
    // The limit bounds what is returned, not what is read. The reader still runs past the doubled
    // quote and the closing one to the comma, so the next call starts at the y's.
    EXPECT_EQ(reader.nextCell(lineEnded, 7), QByteArrayView("qqqqqqq"));
    EXPECT_FALSE(lineEnded);
    EXPECT_EQ(reader.nextCell(lineEnded, 3), QByteArrayView("yyy"));
    EXPECT_TRUE(lineEnded);
    EXPECT_FALSE(reader.atEnd());
    EXPECT_EQ(reader.nextCell(lineEnded), QByteArrayView("z"));
    // The end of the text counts as a line end, even without a line break after the z.
    EXPECT_TRUE(lineEnded);
    EXPECT_TRUE(reader.atEnd());
}

TEST(CsvReader, LongCellKeepsItsQuotesAndLineBreaksInOrder) {
    // A cell built from several parts must come out whole, across the eight-byte steps.
    const QByteArray part = "abcdefghijklmnopqrstuvwxyz";
    // Parts of 26 letters put the special bytes at offsets 26, 53, 81, 109 and 136, so they do not
    // all fall on the same place within an eight-byte step.
    const QByteArray text = part + "'" + part + "''" + part + "\r\n" + part + "'" + part + ",x";
    const std::vector<CsvRow> rows = parseCsv(text, catalogueOptions());
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), 2u);
    // The doubled quote leaves one apostrophe and the quoted CR LF one LF, while the unquoted
    // parts before and after join the same cell.
    EXPECT_EQ(rows[0][0], part + part + "'" + part + "\n" + part + part);
    EXPECT_EQ(rows[0][1], "x");
}

}  // namespace
