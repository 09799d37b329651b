/*
 * Exercises a CSV-backed record store end to end: bytes are written into a temporary folder,
 * loaded, changed through the record operations, saved, and compared byte for byte. Two
 * configurations are covered, a fixed catalogue of six fields quoted with apostrophes and a
 * readout that takes its fields from each file's header. The catalogue fixtures hold one dataset
 * and one folder per test; the derived ones load their records in SetUp, and the tests then move,
 * edit, delete or search from that position. Failures are compared by message text and, in most
 * cases, by the state the dataset is left in.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>
#include <csignal>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue/lenscatalogue.h"
#include "formats/csvdataset.h"
#include "support/testsupport.h"

namespace {

using testsupport::readFile;
using testsupport::writeFile;

using testsupport::catalogueHeader;
// The second record packs in the hard cases: doubled apostrophes that stand for one, commas that
// force quoting, and an empty last cell. The text is also exactly what a save produces, so saved
// files can be compared with it directly.
const QByteArray kExample = catalogueHeader +
                            "Manual 50mm f/1.4,1.4,1.4,50,75,104233\n"
                            "'Tele 135mm f/3.5 ''A''','3,5','3,5',135,202,\n";
// Carries no dataset name in front, unlike the errors for an empty dataset or for one that is not
// being edited.
const char kInactive[] = "Operation cannot be performed on an inactive dataset";

using testsupport::messageOf;

// Even "" becomes a value that is present. The tests keep it apart from std::nullopt, which stands
// for a field without a value.
FieldValue text(const char* utf8) { return QString::fromUtf8(utf8); }

// Reads by index, so the current record does not move. A field without a value comes out as
// std::nullopt, not as empty text.
std::vector<FieldValue> column(const CsvDataset& list, int field) {
    std::vector<FieldValue> values;
    for (int i = 0; i < list.recordCount(); ++i) values.push_back(list.record(i)[size_t(field)]);
    return values;
}

// No field definitions are given, because fieldsFromEachFile makes the header line of each loaded
// file supply them, every field with the default length. The false in the options keeps the blanks
// in front of a cell, which the catalogue drops.
CsvDataset::Settings readoutSettings() {
    CsvDataset::Settings settings;
    settings.csv = CsvOptions{',', '"', false, true};
    settings.defaultFieldLength = 255;
    settings.fieldsFromEachFile = true;
    return settings;
}

// GoogleTest constructs a new fixture for each test, so each one starts with an empty folder and
// with a dataset that has its settings but no file loaded. The folder goes away with the fixture.
class CatalogueFile : public testing::Test {
  protected:
    QString path(const QString& name) const { return dir.path() + "/" + name; }
    // Loads `bytes` as the catalogue file into a fresh `list`.
    void load(const QByteArray& bytes) {
        writeFile(path("Lentara.csv"), bytes);
        // Some tests call this when a file is already loaded; the new records then replace the old
        // ones.
        list.loadFromCsvFile(path("Lentara.csv"));
    }
    // Writes to a separate file, so the loaded one keeps its bytes. The call is not neutral for
    // the dataset: it settles a pending record and moves to the first one.
    QByteArray saved() {
        list.saveToCsvFile(path("out.csv"));
        return readFile(path("out.csv"));
    }

    QTemporaryDir dir;
    CsvDataset list{QStringLiteral("list"), lenscatalogue::listSettings()};
};

TEST_F(CatalogueFile, LoadsTheExampleFile) {
    load(kExample);
    ASSERT_TRUE(list.active());
    ASSERT_EQ(list.recordCount(), 2);
    EXPECT_EQ(list.record(0), (Record{text("Manual 50mm f/1.4"), text("1.4"), text("1.4"),
                                      text("50"), text("75"), text("104233")}));
    // The comma that ends the second line opens a sixth cell, so Serial is empty text here and not
    // a missing value.
    EXPECT_EQ(list.record(1), (Record{text("Tele 135mm f/3.5 'A'"), text("3,5"), text("3,5"),
                                      text("135"), text("202"), text("")}));
    EXPECT_EQ(list.recNo(), 0);
    EXPECT_FALSE(list.eof());
    EXPECT_EQ(list.asString("Lens"), "Manual 50mm f/1.4");
}

TEST_F(CatalogueFile, WritesTheExampleFileFromRecordsTyped) {
    load(catalogueHeader);
    const std::vector<std::vector<const char*>> lenses = {
        {"Manual 50mm f/1.4", "1.4", "1.4", "50", "75", "104233"},
        {"Tele 135mm f/3.5 'A'", "3,5", "3,5", "135", "202", nullptr}};
    for (const auto& lens : lenses) {
        list.append();
        for (int field = 0; field < lenscatalogue::fieldCount; ++field) {
            // A nullptr entry leaves the field without a value. It is written like empty text,
            // which is why the second line still ends in a bare comma.
            if (lens[size_t(field)]) list.setValue(field, text(lens[size_t(field)]));
        }
        list.post();
    }
    EXPECT_EQ(saved(), kExample);
}

// `file` is what gets loaded and `written` what a save must produce from it. The two differ where
// loading normalizes or cuts a value.
struct RoundTrip {
    const char* name;
    QByteArray file;
    QByteArray written;
};

// Test listings name the case rather than dump its bytes.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

// Adds only the parameter interface, because CatalogueFile already derives from testing::Test and
// TestWithParam would bring in a second copy of that base.
class CatalogueRoundTrip : public CatalogueFile, public testing::WithParamInterface<RoundTrip> {};

TEST_P(CatalogueRoundTrip, WritesBackWhatWasRead) {
    load(GetParam().file);
    EXPECT_EQ(saved(), GetParam().written);
}

// Missing cells are written as empty ones, so "A,1" becomes "A,1,,,," with five commas for six
// fields. Widths count UTF-8 bytes: 39 L's and a two-byte character need 41 of the 40 available,
// so the whole character goes, while 38 L's and the same character fill exactly 40 and only the X
// is lost. Fnumber holds 5 bytes, so "12" and a four-byte character, 6 in all, come back as "12".
// A byte that is not valid UTF-8 passes through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, CatalogueRoundTrip,
    testing::Values(
        RoundTrip{"Example", kExample, kExample},
        RoundTrip{"HeaderOnly", catalogueHeader, catalogueHeader},
        RoundTrip{"HeaderOnlyWithoutLineEnd", catalogueHeader.chopped(1), catalogueHeader},
        RoundTrip{"HeaderInCapitalsAndCrLf",
                  "LENS,FNUMBER,MAXAPERTURE,FOCAL,FOCAL35,SERIAL\r\nA,1\r\n",
                  catalogueHeader + "A,1,,,,\n"},
        RoundTrip{"LeadingBlanksDropped", catalogueHeader + "  Manual,  1.4\n",
                  catalogueHeader + "Manual,1.4,,,,\n"},
        RoundTrip{"TrailingBlanksKeptAndQuoted", catalogueHeader + "Manual  ,x\n",
                  catalogueHeader + "'Manual  ',x,,,,\n"},
        RoundTrip{"QuotedBlanksKept", catalogueHeader + "'  Manual  '\n",
                  catalogueHeader + "'  Manual  ',,,,,\n"},
        RoundTrip{"OneCellLine", catalogueHeader + "Solo\n", catalogueHeader + "Solo,,,,,\n"},
        RoundTrip{"EmptyLines", catalogueHeader + "A\n\nB\n\n",
                  catalogueHeader + "A,,,,,\n,,,,,\nB,,,,,\n,,,,,\n"},
        RoundTrip{"EmptyDescriptionNotQuoted", catalogueHeader + "'',1\n",
                  catalogueHeader + ",1,,,,\n"},
        RoundTrip{"LineBreakInsideValue", catalogueHeader + "'a\r\nb',1\n",
                  catalogueHeader + "'a\nb',1,,,,\n"},
        RoundTrip{"DescriptionCutTo40Bytes", catalogueHeader + QByteArray(41, 'L') + ",1\n",
                  catalogueHeader + QByteArray(40, 'L') + ",1,,,,\n"},
        RoundTrip{"CutNeverSplitsACharacter",
                  catalogueHeader + QByteArray(39, 'L') + "\xC3\xA8,1\n",
                  catalogueHeader + QByteArray(39, 'L') + ",1,,,,\n"},
        RoundTrip{"CutKeepsAWholeCharacterThatFits",
                  catalogueHeader + QByteArray(38, 'L') + "\xC3\xA8X\n",
                  catalogueHeader + QByteArray(38, 'L') + "\xC3\xA8,,,,,\n"},
        RoundTrip{"FourByteCharacterAtTheCut", catalogueHeader + "A,12\xF0\x9F\x93\xB7\n",
                  catalogueHeader + "A,12,,,,\n"},
        RoundTrip{"BytesThatAreNotUtf8Kept", catalogueHeader + "Obiettivo \xE8,1\n",
                  catalogueHeader + "Obiettivo \xE8,1,,,,\n"}),
    [](const testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

// The 20 MB cell is cut to the 40 bytes of its field, yet the reader must still find the cell's
// real end, past the doubled apostrophe, or the 1 after it would land in the wrong place.
TEST_F(CatalogueFile, LoadsAHugeCellAndManyLinesWhole) {
    // A quoted cell of 20 MB ending in an apostrophe, then 300,000 short lines.
    QByteArray file = catalogueHeader + "'" + QByteArray(20'000'000, 'x') + "''',1\n";
    const int lines = 300'000;
    for (int i = 1; i <= lines; ++i) file += "L" + QByteArray::number(i) + ",2\n";
    load(file);
    // The huge record takes index 0, so L1 is at index 1 and the last line, L300000, at index
    // `lines`.
    ASSERT_EQ(list.recordCount(), lines + 1);
    EXPECT_EQ(list.record(0), (Record{FieldValue(QString(40, 'x')), text("1"), {}, {}, {}, {}}));
    EXPECT_EQ(list.fieldValue(lines, lenscatalogue::Lens),
              FieldValue("L" + QString::number(lines)));
    const QByteArray written = saved();
    // The apostrophe at the end of the huge cell fell to the cut, so the remaining 40 x's need no
    // quotes.
    EXPECT_TRUE(written.startsWith(catalogueHeader + QByteArray(40, 'x') + ",1,,,,\nL1,2,,,,\n"));
    EXPECT_TRUE(written.endsWith("\nL" + QByteArray::number(lines) + ",2,,,,\n"));
}

// A line may stop early, and the fields it does not reach have no value. An empty line still
// counts as a record with one empty cell, so its Lens is "" while the other five fields are
// std::nullopt.
TEST_F(CatalogueFile, ShortLinesLeaveFieldsWithoutValue) {
    load(catalogueHeader + "Solo\n\nDue,f2\n");
    EXPECT_EQ(list.record(0), (Record{text("Solo"), {}, {}, {}, {}, {}}));
    EXPECT_EQ(list.record(1), (Record{text(""), {}, {}, {}, {}, {}}));
    EXPECT_EQ(list.record(2), (Record{text("Due"), text("f2"), {}, {}, {}, {}}));
}

// With no record to stand on, recNo() is -1 and eof() holds from the start. Reading a field then
// gives std::nullopt rather than an error.
TEST_F(CatalogueFile, HeaderOnlyGivesAnOpenEmptyCatalogue) {
    load(catalogueHeader);
    EXPECT_TRUE(list.active());
    EXPECT_EQ(list.recordCount(), 0);
    EXPECT_EQ(list.recNo(), -1);
    EXPECT_TRUE(list.eof());
    EXPECT_FALSE(list.hasCurrent());
    EXPECT_EQ(list.value("Lens"), std::nullopt);
}

struct LoadFailure {
    const char* name;
    QByteArray file;
    std::string message;
    // Tells whether the failure also clears the field list. A header that does not fit does so; a
    // record with too many cells leaves the fields in place.
    bool fieldsRemoved;
};

void PrintTo(const LoadFailure& c, std::ostream* os) { *os << c.name; }

class CatalogueLoadFailure : public CatalogueFile,
                             public testing::WithParamInterface<LoadFailure> {};

// No record may remain, not even one that precedes the failing line: in the seven-cell case record
// A is complete, and the count is still 0.
TEST_P(CatalogueLoadFailure, ReportsAndLeavesTheCatalogueClosed) {
    writeFile(path("Lentara.csv"), GetParam().file);
    EXPECT_EQ(messageOf([&] { list.loadFromCsvFile(path("Lentara.csv")); }), GetParam().message);
    EXPECT_FALSE(list.active());
    EXPECT_EQ(list.recordCount(), 0);
    EXPECT_EQ(list.fields().empty(), GetParam().fieldsRemoved);
}

// Field numbers in the messages count from 0, and the first mismatch is the one reported:
// WrongName also has "Seriale" at 5, but field 2 is named. An empty file counts as a header of
// zero names. Index 6 is the seventh cell, one past the last of six fields. The literals are split
// before "erial" because the e would otherwise be read as another digit of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, CatalogueLoadFailure,
    testing::Values(
        LoadFailure{"EmptyFile", "",
                    "list : CSV File Field count (0) does not match dataset field count (6).",
                    true},
        LoadFailure{"FiveNames", "Lens,Fnumber,MaxAperture,Focal,Focal35\nA\n",
                    "list : CSV File Field count (5) does not match dataset field count (6).",
                    true},
        LoadFailure{"SevenNames", "Lens,Fnumber,MaxAperture,Focal,Focal35,Serial,Note\n",
                    "list : CSV File Field count (7) does not match dataset field count (6).",
                    true},
        LoadFailure{"WrongName", "Lens,Fnumber,MaxApertura,Focal,Focal35,Seriale\n",
                    "list : CSV File field 2: name \"MaxApertura\" does not match dataset field "
                    "name \"MaxAperture\".",
                    true},
        LoadFailure{"NameWithTrailingBlank", "Lens ,Fnumber,MaxAperture,Focal,Focal35,Serial\n",
                    "list : CSV File field 0: name \"Lens \" does not match dataset field name "
                    "\"Lens\".",
                    true},
        LoadFailure{"ByteOrderMark", "\xEF\xBB\xBF" + catalogueHeader,
                    "list : CSV File field 0: name \"\xEF\xBB\xBFLens\" does not match dataset "
                    "field name \"Lens\".",
                    true},
        // The long s folds to s in Unicode; names compare letter case of A to Z only.
        LoadFailure{"OnlyAsciiCaseIgnored",
                    "Lens,Fnumber,MaxAperture,Focal,Focal35,\xC5\xBF"
                    "erial\n",
                    "list : CSV File field 5: name \"\xC5\xBF"
                    "erial\" does not match dataset "
                    "field name \"Serial\".",
                    true},
        LoadFailure{"SevenCellsInARecord", catalogueHeader + "A,1,2,3,4,5\nB,1,2,3,4,5,6\n",
                    "List index (6) out of bounds", false}),
    [](const testing::TestParamInfo<LoadFailure>& info) { return std::string(info.param.name); });

// The message repeats the path as given and ends with the system's text for a file that does not
// exist.
TEST_F(CatalogueFile, MissingFileIsReportedWithTheSystemReason) {
    const QString missing = path("Lentara_empty.csv");
    EXPECT_EQ(messageOf([&] { list.loadFromCsvFile(missing); }),
              "Unable to open file \"" + missing.toStdString() + "\": No such file or directory");
    EXPECT_FALSE(list.active());
}

// A header failure removes the configured fields, and the next load takes its fields from the
// header of its own file at the width of 255. That is why 100 L's survive whole, where the
// configured Lens width would have cut them to 40.
TEST_F(CatalogueFile, AfterAHeaderFailureTheNextFileNamesTheFields) {
    writeFile(path("bad.csv"), "Lens,Fnumber\n");
    // messageOf gives "<no error>" when nothing is thrown, so this asks for some failure without
    // fixing its text.
    EXPECT_NE(messageOf([&] { list.loadFromCsvFile(path("bad.csv")); }), "<no error>");
    load(catalogueHeader + QByteArray(100, 'L') + ",1\n");
    // ASSERT rather than EXPECT, since the loop below indexes six fields and must not run on a
    // shorter list.
    ASSERT_EQ(list.fields().size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(list.fields()[i].name, lenscatalogue::fieldName(lenscatalogue::Field(i)));
        EXPECT_EQ(list.fields()[i].width, 255);
    }
    EXPECT_EQ(list.asString("Lens"), QString(100, 'L'));
}

// Saving does not create the missing folder, and the failure leaves the dataset open with its
// records still to be saved elsewhere.
TEST_F(CatalogueFile, SaveIntoAMissingFolderIsReported) {
    load(kExample);
    const QString target = path("missing/Lentara.csv");
    EXPECT_EQ(messageOf([&] { list.saveToCsvFile(target); }),
              "Unable to create file \"" + target.toStdString() + "\": No such file or directory");
    EXPECT_TRUE(list.active());
}

// The check for an open dataset has to come before anything is written; otherwise a closed list
// could replace a good file with an empty one.
TEST_F(CatalogueFile, SaveOfAClosedCatalogueTouchesNothing) {
    writeFile(path("Lentara.csv"), kExample);
    EXPECT_EQ(messageOf([&] { list.saveToCsvFile(path("Lentara.csv")); }), kInactive);
    EXPECT_EQ(readFile(path("Lentara.csv")), kExample);
}

// A write that fails half way (the file size limit stops it) must leave the old file whole.
TEST_F(CatalogueFile, FailedWriteLeavesTheOldFileByteForByte) {
    load(kExample);
    list.append();
    list.setValue("Lens", QString(40, 'N'));
    list.post();
    // Has to happen before the limit is lowered, because writeFile runs in the same process and
    // would be stopped by it too.
    writeFile(path("Lentara.csv"), kExample);

    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &original), 0);
    rlimit limited = original;
    // Half of kExample is too little for the save, which is longer than kExample by one record.
    // Only the soft limit is lowered, so the process may raise it again afterwards without
    // privileges.
    limited.rlim_cur = rlim_t(kExample.size() / 2);
    // Growing a file past the limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write fails with EFBIG instead, and that is the "File too large" in the
    // message.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const std::string message = messageOf([&] { list.saveToCsvFile(path("Lentara.csv")); });
    // The limit and the handler are put back before the checks, so neither the reporting nor later
    // tests run under them.
    setrlimit(RLIMIT_FSIZE, &original);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(message, "Unable to create file \"" + path("Lentara.csv").toStdString() +
                           "\": File too large");
    EXPECT_EQ(readFile(path("Lentara.csv")), kExample);
    // The folder may hold nothing but the old file: a partly written helper file left behind would
    // show up in this list.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Lentara.csv"});
    EXPECT_TRUE(list.active());
    // Two loaded records and the posted one: a failed save keeps the work in memory.
    EXPECT_EQ(list.recordCount(), 3);
}

// Saving first settles what is pending. A new record that was never touched is dropped, while a
// changed one is posted and so reaches the file. The position afterwards is the first record,
// wherever it was before.
TEST_F(CatalogueFile, SaveSettlesThePendingRecordAndMovesToTheFirst) {
    load(kExample);
    list.last();
    list.append();  // nothing put into it: dropped
    EXPECT_EQ(saved(), kExample);
    EXPECT_EQ(list.state(), CsvDataset::State::Browse);

    list.last();
    list.append();
    list.setValue("Lens", text("Nuovo"));
    EXPECT_EQ(saved(), kExample + "Nuovo,,,,,\n");
    EXPECT_EQ(list.recNo(), 0);
    EXPECT_EQ(list.state(), CsvDataset::State::Browse);
}

TEST(CsvDatasetSave, WritesValuesWiderThanItsWriteBuffer) {
    QTemporaryDir dir;
    CsvDataset::Settings settings;
    // Wide enough for the longest value below, about 160 kB, so no cut hides a mistake in the
    // writing.
    settings.fieldDefs = {{"Note", 300000}, {"Tag", 10}};
    settings.csv = lenscatalogue::listSettings().csv;
    CsvDataset notes(QStringLiteral("notes"), settings);
    // Quoted values of 100 kB and more, between records of a few bytes, in both orders.
    const QByteArray wide = "'" + QByteArray(100000, 'w') + "'', " + QByteArray(60000, 'v') + "'";
    QByteArray file = "Note,Tag\n";
    for (int i = 0; i < 20; ++i) file += "short,t\n" + wide + ",t" + QByteArray::number(i) + "\n";
    testsupport::writeFile(dir.path() + "/notes.csv", file);
    notes.loadFromCsvFile(dir.path() + "/notes.csv");
    ASSERT_EQ(notes.recordCount(), 40);
    // Each pass of the loop adds a short record and a wide one, so index 1 is the first wide one.
    // The 3 counts the apostrophe left from the doubled pair, the comma and the blank between the
    // two runs.
    EXPECT_EQ(notes.fieldValue(1, 0)->size(), 100000 + 3 + 60000);
    notes.saveToCsvFile(dir.path() + "/saved.csv");
    // The text comes back identical because the apostrophe and the comma force the quotes again,
    // while "short" and the tags need none.
    EXPECT_EQ(readFile(dir.path() + "/saved.csv"), file);
}

// Loading the second file replaces the fields of the first: five become two, and ISO can no longer
// be found.
TEST(CsvReadout, BuildsFieldsFromEachFile) {
    QTemporaryDir dir;
    CsvDataset exif(QStringLiteral("exif"), readoutSettings());
    writeFile(dir.path() + "/a.mdat",
              "SourceFile,CreateDate,ISO,Artist,LensModel\n"
              "/p/a.jpg,2021:09:20 10:00:00,  200 ,\"Ann \"\"B\"\"\",\"28-70mm, F3.5\"\n");
    exif.loadFromCsvFile(dir.path() + "/a.mdat");
    ASSERT_EQ(exif.fields().size(), 5u);
    EXPECT_EQ(exif.fields()[3].name, "Artist");
    EXPECT_EQ(exif.fields()[3].width, 255);
    EXPECT_EQ(exif.asString("ISO"), "  200 ");
    EXPECT_EQ(exif.asString("Artist"), "Ann \"B\"");
    EXPECT_EQ(exif.asString("LensModel"), "28-70mm, F3.5");

    writeFile(dir.path() + "/b.mdat", "SourceFile,Make\n/p/b.jpg\n");
    exif.close();
    exif.loadFromCsvFile(dir.path() + "/b.mdat");
    ASSERT_EQ(exif.fields().size(), 2u);
    EXPECT_EQ(exif.fieldIndex("ISO"), -1);
    // The data line has a single cell, so Make exists as a field but has no value.
    EXPECT_EQ(exif.value("Make"), std::nullopt);
}

// The cut comes from the default field length, since a field made from a header has no width of
// its own: 300 bytes go in and 255 stay.
TEST(CsvReadout, CutsValuesTo255Bytes) {
    QTemporaryDir dir;
    CsvDataset exif(QStringLiteral("exif"), readoutSettings());
    writeFile(dir.path() + "/a.mdat", "Make\n" + QByteArray(300, 'm') + "\n");
    exif.loadFromCsvFile(dir.path() + "/a.mdat");
    EXPECT_EQ(exif.asString("Make"), QString(255, 'm'));
}

struct ReadoutFailure {
    const char* name;
    QByteArray file;
    std::string message;
};

void PrintTo(const ReadoutFailure& c, std::ostream* os) { *os << c.name; }

class CsvReadoutFailure : public testing::TestWithParam<ReadoutFailure> {};

TEST_P(CsvReadoutFailure, ReportsAndStaysClosed) {
    QTemporaryDir dir;
    CsvDataset exif(QStringLiteral("exif"), readoutSettings());
    writeFile(dir.path() + "/a.mdat", GetParam().file);
    EXPECT_EQ(messageOf([&] { exif.loadFromCsvFile(dir.path() + "/a.mdat"); }), GetParam().message);
    EXPECT_FALSE(exif.active());
}

// Whatever stands in the first line becomes the fields. The error text contains no comma, so it
// makes one field, and cell B on the next line has index 1, out of bounds. A record that fits does
// not excuse a later one: the fourth cell of the last line, index 3, still fails the load. A file
// without a header line gives no fields to open with.
INSTANTIATE_TEST_SUITE_P(
    Cases, CsvReadoutFailure,
    testing::Values(
        ReadoutFailure{"EmptyFile", "", "Missing (compatible) underlying dataset, can not open"},
        ReadoutFailure{"EmptyName", "SourceFile,,Make\n", "Field needs a name"},
        ReadoutFailure{"MoreCellsThanColumns", "Error: File not found - /p/x.jpg\nA,B\n",
                       "List index (1) out of bounds"},
        ReadoutFailure{"MoreCellsOnALaterLine", "a,b,c\n1,2,3\n1,2,3,4\n",
                       "List index (3) out of bounds"}),
    [](const testing::TestParamInfo<ReadoutFailure>& info) {
        return std::string(info.param.name);
    });

// Record operations on the loaded example plus a third lens.
class CatalogueRecords : public CatalogueFile {
  protected:
    // The lines fill Lens and Fnumber only; the other four fields have no value. After the load, A
    // is current and nothing is pending.
    void SetUp() override { load(catalogueHeader + "A,1\nB,2\nC,3\n"); }
    std::vector<FieldValue> lenses() const { return column(list, lenscatalogue::Lens); }
};

TEST_F(CatalogueRecords, AppendStartsABlankRecordThatPostAddsAtTheEnd) {
    list.moveTo(1);
    list.append();
    EXPECT_EQ(list.state(), CsvDataset::State::Insert);
    // A new record has no index until it is posted, although hasCurrent() is true and its fields
    // can be read and set.
    EXPECT_EQ(list.recNo(), -1);
    EXPECT_TRUE(list.hasCurrent());
    EXPECT_EQ(list.value("Lens"), std::nullopt);
    list.setValue("Lens", text("D"));
    EXPECT_EQ(list.recordCount(), 3);  // not part of the catalogue until saved
    list.post();
    // The record goes to the end even though B was current when append() was called, and it
    // becomes the current one.
    EXPECT_EQ(lenses(), (std::vector<FieldValue>{text("A"), text("B"), text("C"), text("D")}));
    EXPECT_EQ(list.recNo(), 3);
}

TEST_F(CatalogueRecords, CancelDropsANewRecordAndReturnsToTheFormerCurrent) {
    list.moveTo(1);
    list.append();
    list.setValue("Lens", text("D"));
    list.cancel();
    EXPECT_EQ(list.state(), CsvDataset::State::Browse);
    EXPECT_EQ(list.recordCount(), 3);
    // append() must remember the position it left, here 1, because the pending record itself
    // reports -1.
    EXPECT_EQ(list.recNo(), 1);
}

TEST_F(CatalogueRecords, CancelGivesAChangedRecordItsSavedValues) {
    list.edit();
    list.setValue("Fnumber", text("9"));
    // Reads of the current record show the pending value at once; cancel() then brings back the
    // stored one.
    EXPECT_EQ(list.asString("Fnumber"), "9");
    list.cancel();
    EXPECT_EQ(list.asString("Fnumber"), "1");
    list.cancel();  // nothing pending: nothing happens
    EXPECT_EQ(list.state(), CsvDataset::State::Browse);
}

// A second edit() must not fetch the stored values again, or the 9 would be lost.
TEST_F(CatalogueRecords, EditWhilePendingChangesNothing) {
    list.edit();
    list.setValue("Fnumber", text("9"));
    list.edit();
    EXPECT_EQ(list.state(), CsvDataset::State::Edit);
    EXPECT_EQ(list.asString("Fnumber"), "9");
}

// The choice depends on whether a value was changed, not on the state alone: the untouched new
// record is dropped and the count stays 3, while the second one is posted and makes 4.
TEST_F(CatalogueRecords, SettleSavesOnlyAChangedRecord) {
    list.append();
    list.settle();
    EXPECT_EQ(list.recordCount(), 3);
    list.append();
    list.setValue("Serial", text(""));  // no value to empty text is a change
    list.settle();
    EXPECT_EQ(list.recordCount(), 4);
    EXPECT_EQ(list.record(3)[lenscatalogue::Serial], text(""));
    EXPECT_EQ(list.record(3)[lenscatalogue::Lens], std::nullopt);
}

// Widths count UTF-8 bytes. "1.4000" has 6 and loses its last zero to fit 5, and of seven two-byte
// characters, 14 bytes, Serial keeps six.
TEST_F(CatalogueRecords, SetValueCutsToTheFieldWidth) {
    list.edit();
    list.setValue("Fnumber", text("1.4000"));
    list.setValue("Serial", text("\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8"));
    list.post();
    EXPECT_EQ(list.asString("Fnumber"), "1.400");
    EXPECT_EQ(list.asString("Serial"),
              QString::fromUtf8("\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8"));
}

// The byte E8 on its own is not valid UTF-8, so a trip through QString would replace it. Posting
// therefore has to carry the fields that were not set over as raw bytes.
TEST_F(CatalogueRecords, ChangingOneFieldKeepsTheOthersByteForByte) {
    load(catalogueHeader + "Obiettivo \xE8,1\n");
    list.edit();
    list.setValue("Fnumber", text("2"));
    list.post();
    EXPECT_EQ(saved(), catalogueHeader + "Obiettivo \xE8,2,,,,\n");
}

TEST_F(CatalogueRecords, ManyChangesAndDeletionsKeepEveryRecordIntact) {
    // Exercises the reuse of the record store over many changes.
    for (int round = 0; round < 300; ++round) {
        // The remainder keeps the index in range as the list grows and spreads the edits over old
        // and new records.
        list.moveTo(round % list.recordCount());
        list.edit();
        list.setValue("Serial", QString::number(round));
        list.post();
        list.append();
        // At most 34 bytes, "R299" and 30 x's, so the 40-byte width cuts nothing.
        list.setValue("Lens", "R" + QString::number(round) + QString(30, 'x'));
        list.post();
        if (round % 2) {
            // Index 3 is the oldest appended record still present, so A, B and C are never deleted
            // and R299 ends up last. Of 300 appended records, the 150 odd rounds remove 150.
            list.moveTo(3);
            list.deleteCurrent();
        }
    }
    EXPECT_EQ(list.recordCount(), 3 + 150);
    EXPECT_EQ(list.record(0)[lenscatalogue::Lens], text("A"));
    EXPECT_EQ(list.record(list.recordCount() - 1)[lenscatalogue::Lens],
              FieldValue("R299" + QString(30, 'x')));
    const QByteArray written = saved();
    CsvDataset reread(QStringLiteral("list"), lenscatalogue::listSettings());
    reread.loadFromCsvFile(path("out.csv"));
    ASSERT_EQ(reread.recordCount(), list.recordCount());
    for (int i = 0; i < list.recordCount(); ++i) {
        // A field without a value is written as an empty cell and reads back as empty text, so the
        // two are treated as equal here.
        for (int f = 0; f < lenscatalogue::fieldCount; ++f)
            EXPECT_EQ(reread.fieldValue(i, f).value_or(""), list.fieldValue(i, f).value_or(""));
    }
}

struct Deletion {
    int current;
    std::vector<const char*> remaining;
    int newCurrent;
};

void PrintTo(const Deletion& c, std::ostream* os) { *os << "current " << c.current; }

class CatalogueDelete : public CatalogueRecords, public testing::WithParamInterface<Deletion> {};

// The index stays the same and now names the following record: deleting 0 leaves B current at 0.
// Only deleting the last one, index 2 of three, steps back to 1.
TEST_P(CatalogueDelete, TheFollowingLensOrTheNewLastBecomesCurrent) {
    list.moveTo(GetParam().current);
    list.deleteCurrent();
    std::vector<FieldValue> expected;
    for (const char* lens : GetParam().remaining) expected.push_back(text(lens));
    EXPECT_EQ(lenses(), expected);
    EXPECT_EQ(list.recNo(), GetParam().newCurrent);
}

INSTANTIATE_TEST_SUITE_P(Cases, CatalogueDelete,
                         testing::Values(Deletion{0, {"B", "C"}, 0}, Deletion{1, {"A", "C"}, 1},
                                         Deletion{2, {"A", "B"}, 1}));

TEST_F(CatalogueRecords, DeletingEveryLensThenOneMoreIsReported) {
    // No move is needed between the calls, since each deletion makes a remaining record current
    // until none is left.
    for (int i = 0; i < 3; ++i) list.deleteCurrent();
    EXPECT_EQ(list.recNo(), -1);
    EXPECT_TRUE(list.eof());
    EXPECT_EQ(messageOf([&] { list.deleteCurrent(); }), "list : The dataset is empty");
}

// The pending value goes away with its record; "Changed" is not posted first, and the state
// returns to Browse.
TEST_F(CatalogueRecords, DeleteWhileChangingDeletesThatLens) {
    list.moveTo(1);
    list.edit();
    list.setValue("Lens", text("Changed"));
    list.deleteCurrent();
    EXPECT_EQ(lenses(), (std::vector<FieldValue>{text("A"), text("C")}));
    EXPECT_EQ(list.state(), CsvDataset::State::Browse);
}

// With no record to change, edit() does what append() does, so a caller gets a blank record
// instead of an error.
TEST_F(CatalogueRecords, EditOnAnEmptyCatalogueStartsANewRecord) {
    load(catalogueHeader);
    list.edit();
    EXPECT_EQ(list.state(), CsvDataset::State::Insert);
    EXPECT_TRUE(list.hasCurrent());
}

// After SetUp the state is Browse. Neither call starts an edit by itself; edit() or append() has
// to come first.
TEST_F(CatalogueRecords, PostWithNothingPendingIsReported) {
    EXPECT_EQ(messageOf([&] { list.post(); }),
              "list : Operation not allowed, dataset \"list\" is not in an edit or insert state.");
    EXPECT_EQ(messageOf([&] { list.setValue("Lens", text("x")); }),
              "list : Operation not allowed, dataset \"list\" is not in an edit or insert state.");
}

TEST_F(CatalogueRecords, WalkVisitsEveryRecordThenEof) {
    std::vector<FieldValue> walked;
    for (list.first(); !list.eof(); list.next()) walked.push_back(list.value("Lens"));
    EXPECT_EQ(walked, lenses());
    // The next() that reaches the end sets eof() but leaves the last record current, so the index
    // is 2 and not 3.
    EXPECT_EQ(list.recNo(), 2);
}

struct ClosedOperation {
    const char* name;
    std::function<void(CsvDataset&)> operation;
    std::string message;
};

void PrintTo(const ClosedOperation& c, std::ostream* os) { *os << c.name; }

class ClosedCatalogue : public testing::TestWithParam<ClosedOperation> {};

TEST_P(ClosedCatalogue, RefusesTheOperation) {
    // Constructed but never loaded, so the fields are configured while the dataset is inactive.
    CsvDataset list(QStringLiteral("list"), lenscatalogue::listSettings());
    EXPECT_EQ(messageOf([&] { GetParam().operation(list); }), GetParam().message);
    EXPECT_FALSE(list.active());
}

// Two operations stand out: deleting reports an empty dataset rather than an inactive one, and
// cancel() does nothing and raises no error.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClosedCatalogue,
    testing::Values(ClosedOperation{"Append", [](CsvDataset& l) { l.append(); }, kInactive},
                    ClosedOperation{"Edit", [](CsvDataset& l) { l.edit(); }, kInactive},
                    ClosedOperation{"Locate",
                                    [](CsvDataset& l) { l.locate("Lens", text("A"), true); },
                                    kInactive},
                    ClosedOperation{"First", [](CsvDataset& l) { l.first(); }, kInactive},
                    ClosedOperation{"Next", [](CsvDataset& l) { l.next(); }, kInactive},
                    ClosedOperation{"Delete", [](CsvDataset& l) { l.deleteCurrent(); },
                                    "list : The dataset is empty"},
                    ClosedOperation{"Cancel", [](CsvDataset& l) { l.cancel(); }, "<no error>"}),
    [](const testing::TestParamInfo<ClosedOperation>& info) {
        return std::string(info.param.name);
    });

// The catalogue search over: Manual, manual, ÉCLAIR, (empty), 40 x L, (no value).
class CatalogueSearch : public CatalogueFile {
  protected:
    void SetUp() override {
        load(catalogueHeader +
             "Manual,1\nmanual,2\n\xC3\x89"
             "CLAIR,3\n'',4\n" +
             QByteArray(40, 'L') + ",5\n");
        // A Lens without a value cannot come from a file, because even an empty line yields an
        // empty first cell. Such a record has to be appended with another field set.
        list.append();
        list.setValue("Fnumber", text("6"));
        list.post();
        // Starting at 1 shows whether a search looks at records before the current one, and
        // whether a miss leaves the position alone.
        list.moveTo(1);
    }
};

struct Search {
    const char* name;
    FieldValue key;
    bool caseInsensitive;
    int found;  // -1: none
};

void PrintTo(const Search& c, std::ostream* os) { *os << c.name; }

class CatalogueSearchCases : public CatalogueSearch, public testing::WithParamInterface<Search> {};

TEST_P(CatalogueSearchCases, FindsTheFirstMatchingLens) {
    const bool found = list.locate("Lens", GetParam().key, GetParam().caseInsensitive);
    EXPECT_EQ(found, GetParam().found >= 0);
    EXPECT_EQ(list.recNo(), GetParam().found >= 0 ? GetParam().found : 1);
}

// The search starts at the first record, so MANUAL finds 0 although the current record 1 would
// match too. Ignoring case reaches beyond ASCII, as the accented letter at 2 shows. The key is cut
// to the field width like the stored values, so 40 L's and an X match the 40 L's at 4. Empty text
// and no value are different keys and find 3 and 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, CatalogueSearchCases,
    testing::Values(Search{"IgnoringCase", text("MANUAL"), true, 0},
                    Search{"ExactCase", text("manual"), false, 1},
                    Search{"UnicodeLetters",
                           text("\xC3\xA9"
                                "clair"),
                           true, 2},
                    Search{"EmptyMatchesEmptyOnly", text(""), true, 3},
                    Search{"NoValueMatchesNoValueOnly", std::nullopt, true, 5},
                    Search{"KeyCutTo40Bytes", FieldValue(QString(40, 'L') + "X"), true, 4},
                    Search{"NoPartialMatch", text("Manua"), true, -1},
                    Search{"NoMatch", text("Zoom"), true, -1}),
    [](const testing::TestParamInfo<Search>& info) { return std::string(info.param.name); });

// A miss must not settle anything: the new record stays pending with the value already set.
TEST_F(CatalogueSearch, PendingNewRecordIsNotCompared) {
    list.append();
    list.setValue("Lens", text("Nuovo"));
    EXPECT_FALSE(list.locate("Lens", text("Nuovo"), true));
    EXPECT_EQ(list.state(), CsvDataset::State::Insert);
    EXPECT_EQ(list.asString("Lens"), "Nuovo");
}

// The comparison uses stored values, so looking for "Changed" misses and the edit stays open. A
// match settles the edit before moving: record 0 receives "Changed", and record 1 becomes current.
TEST_F(CatalogueSearch, ChangedRecordIsComparedByItsSavedValuesAndSavedOnAMatch) {
    list.moveTo(0);
    list.edit();
    list.setValue("Lens", text("Changed"));
    EXPECT_FALSE(list.locate("Lens", text("Changed"), true));
    EXPECT_EQ(list.state(), CsvDataset::State::Edit);
    EXPECT_TRUE(list.locate("Lens", text("manual"), false));
    EXPECT_EQ(list.state(), CsvDataset::State::Browse);
    EXPECT_EQ(list.record(0)[lenscatalogue::Lens], text("Changed"));
    EXPECT_EQ(list.recNo(), 1);
}

// Here settling means dropping, as nothing was set in the new record, so the count is the same as
// before append().
TEST_F(CatalogueSearch, AMatchDropsAnUnchangedNewRecord) {
    const int before = list.recordCount();
    list.append();
    EXPECT_TRUE(list.locate("Lens", text("MANUAL"), true));
    EXPECT_EQ(list.recordCount(), before);
    EXPECT_EQ(list.recNo(), 0);
}

// A search without a value must not take the absence of records for a match.
TEST_F(CatalogueSearch, EmptyCatalogueFindsNothing) {
    load(catalogueHeader);
    EXPECT_FALSE(list.locate("Lens", std::nullopt, true));
    EXPECT_FALSE(list.locate("Lens", text(""), true));
}

struct Cut {
    const char* name;
    const char* text;
    // Counts bytes of the UTF-8 form, not the UTF-16 units that QString::size() gives.
    int maxBytes;
    const char* cut;
};

void PrintTo(const Cut& c, std::ostream* os) { *os << c.name; }

class Utf8Cut : public testing::TestWithParam<Cut> {};

TEST_P(Utf8Cut, NeverSplitsACharacter) {
    EXPECT_EQ(cutToUtf8Bytes(QString::fromUtf8(GetParam().text), GetParam().maxBytes),
              QString::fromUtf8(GetParam().cut));
}

// In FourByteSplit the character would end at byte 5, past the limit of 4, so only "a" is left;
// with a limit of 5 it stays and just the z goes.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Cut,
    testing::Values(Cut{"Fits", "abc", 3, "abc"}, Cut{"Ascii", "abcdef", 4, "abcd"},
                    Cut{"TwoByteSplit", "a\xC3\xA8", 2, "a"},
                    Cut{"TwoByteFits", "a\xC3\xA8x", 3, "a\xC3\xA8"},
                    Cut{"ThreeByteSplit", "ab\xE2\x82\xAC", 4, "ab"},
                    Cut{"FourByteSplit", "a\xF0\x9F\x93\xB7", 4, "a"},
                    Cut{"FourByteFits", "a\xF0\x9F\x93\xB7z", 5, "a\xF0\x9F\x93\xB7"},
                    Cut{"Zero", "abc", 0, ""}),
    [](const testing::TestParamInfo<Cut>& info) { return std::string(info.param.name); });

// Stepping back to the start of a character applies to real UTF-8 only. The E8 bytes have no
// continuation bytes behind them, so the cut stays at 2. The second text has a longer run of
// continuation bytes than any UTF-8 character, so the cut stays at 6 instead of falling back to
// the letters.
TEST(Utf8CutPoint, BytesThatAreNotUtf8AreCutAtTheWidth) {
    const QByteArray latin1 = "\xE8\xE8\xE8\xE8";
    EXPECT_EQ(utf8CutPoint(latin1.constData(), latin1.size(), 2), 2);
    const QByteArray strayContinuations = "ab\x80\x80\x80\x80\x80";
    EXPECT_EQ(utf8CutPoint(strayContinuations.constData(), strayContinuations.size(), 6), 6);
}

}  // namespace
