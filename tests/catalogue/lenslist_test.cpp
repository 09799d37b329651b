/*
 * Exercises the export of a lens catalogue to a JSON lens list and the import back from one. Each
 * fixture test works in its own temporary folder and builds open CsvDataset catalogues from a
 * header-only CSV file plus a list of records. The tests pass a catalogue to LensList and compare
 * the bytes on disk, the records, the cursor position and the error text with exact expectations.
 * Export reads an existing file leniently and merges into it, while import reads strictly and adds
 * just the lenses the catalogue lacks. Several tests depend on call order, because an export
 * leaves a file that the next export to the same path merges with.
 */
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/entrybinding.h"
#include "catalogue/lenscatalogue.h"
#include "catalogue/lenslist.h"
#include "formats/csvdataset.h"
#include "formats/jsonreader.h"
#include "formats/jsonwriter.h"
#include "support/testsupport.h"

// Failures show documents readably.
void PrintTo(const JsonValue& value, std::ostream* out) { *out << JsonWriter::render(value); }

namespace {

using testsupport::messageOf;
using testsupport::readFile;
using testsupport::writeFile;

// A record in field order: Lens, Fnumber, MaxAperture, Focal, Focal35, Serial.
Record lens(const QString& name, const QString& fnumber, const QString& maxAperture,
            const QString& focal, const QString& focal35, const QString& serial) {
    // The order is positional and has to match the field indices in lenscatalogue, since
    // catalogue() stores element n in field n. An empty argument gives a field holding an empty
    // string, which is different from an unset field.
    return {name, fnumber, maxAperture, focal, focal35, serial};
}

// Every field is std::nullopt here, so this record does not compare equal to one made by lens()
// with empty strings.
const Record blankRecord(lenscatalogue::fieldCount);

// Reads the records by index and leaves the cursor alone. Tests rely on that when they check
// recNo() after calling this.
std::vector<Record> contents(const CsvDataset& list) {
    std::vector<Record> records;
    for (int i = 0; i < list.recordCount(); ++i) records.push_back(list.record(i));
    return records;
}

// A message with the path put in place of %1, when it names one.
std::string withPath(const QString& message, const QString& path) {
    // QString::arg prints a warning when the text has no place marker, so messages that name no
    // path skip it and pass through unchanged.
    return (message.contains(QLatin1String("%1")) ? message.arg(path) : message).toStdString();
}

// The exact bytes exported for workedLenses(). In the key the slash of "Portrait 85/2" becomes the
// two characters ç§, while the "lente" value keeps the slash. The literal is split before the 2
// because a hex escape takes in all hex digits that follow it. There is no member for Fnumber,
// which decides what an import can restore.
const QByteArray workedExample =
    "{ \"Portrait 85\xC3\xA7\xC2\xA7"
    "2\" : { \"lente\" : \"Portrait 85/2\", \"seriale\" : \"A1234\", \"apemax\" : \"2\", \"foc\" : "
    "\"85\", \"foc35\" : \"128\" }, \"Wide 28\" : { \"lente\" : \"Wide 28\", \"seriale\" : \"\", "
    "\"apemax\" : \"2.8\", \"foc\" : \"28\", \"foc35\" : \"42\" } }";

class LensListTest : public testing::Test {
  protected:
    // A fatal failure here makes googletest skip the test body, so no test runs without its
    // folder. The header file has to exist before catalogue() is called.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        writeFile(path("header.csv"), testsupport::catalogueHeader);
    }

    QString path(const QString& name) const { return dir_.filePath(name); }

    // An open catalogue holding these lenses, the cursor on the first.
    std::unique_ptr<CsvDataset> catalogue(const std::vector<Record>& lenses) {
        // A list from makeList() is inactive until a file is loaded, and append would have nothing
        // to work on. Loading the header-only file opens it with no records. Each call gives an
        // independent catalogue, so a test can hold a source and a target side by side.
        auto list = lenscatalogue::makeList();
        list->loadFromCsvFile(path("header.csv"));
        for (const Record& record : lenses) {
            list->append();
            for (int field = 0; field < lenscatalogue::fieldCount; ++field)
                list->setValue(field, record[std::size_t(field)]);
            list->post();
        }
        // Appending leaves the cursor on the newest lens, so it is moved back to index 0 to give
        // tests a known start. An empty catalogue has no first record to go to.
        if (!lenses.empty()) list->first();
        return list;
    }

    // The second lens has Fnumber 3.5 but MaxAperture 2.8, so a comparison shows which of the two
    // values an import used. Its serial is an empty string, not an unset field.
    std::vector<Record> workedLenses() const {
        return {lens("Portrait 85/2", "2", "2", "85", "128", "A1234"),
                lens("Wide 28", "3.5", "2.8", "28", "42", "")};
    }

    // The folder and its files are deleted when the fixture is destroyed. As googletest makes a
    // new fixture for each test, no lens list carries over to the next one.
    QTemporaryDir dir_;
};

TEST_F(LensListTest, WorkedExampleExportsByteForByteAndTheSameBytesTwice) {
    auto list = catalogue(workedLenses());
    const QString file = path("lenses.obi");
    LensList::exportCatalogue(*list, file);
    EXPECT_EQ(readFile(file), workedExample);
    EXPECT_EQ(list->recNo(), 1);  // the walk ends on the last lens

    // This run finds the file from the first one and merges into it. Equal bytes show that entries
    // with a known key are replaced without being doubled or reordered.
    LensList::exportCatalogue(*list, file);
    EXPECT_EQ(readFile(file), workedExample);
    // Written beside and renamed into place: nothing else is left in the folder.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), (QStringList{"header.csv", "lenses.obi"}));
}

TEST_F(LensListTest, WorkedExampleImportsIntoACatalogueHoldingACaseVariant) {
    writeFile(path("lenses.obi"), workedExample);
    const Record wide = lens("wide 28", "4", "4", "28", "42", "W9");
    auto list = catalogue({wide});
    JsonValue d;
    // The result counts lenses added, not entries read. "Wide 28" matches the existing "wide 28"
    // in spite of its case, and that record keeps its own values, such as Fnumber 4 and serial W9.
    // "Portrait 85/2" is missing and is appended at the end.
    EXPECT_EQ(LensList::importFile(*list, path("lenses.obi"), d), 1);
    EXPECT_EQ(contents(*list),
              (std::vector<Record>{wide, lens("Portrait 85/2", "2", "2", "85", "128", "A1234")}));
    EXPECT_EQ(list->recNo(), 0);  // the last step found "wide 28"
    EXPECT_FALSE(list->pending());
    EXPECT_EQ(d, *JsonReader::read(workedExample.toStdString(), JsonReader::Mode::Strict));
    EXPECT_EQ(LensList::importCompletedMessage(1),
              QStringLiteral("Importazione completata. 1 nuovi elementi importati."));
}

TEST_F(LensListTest, WorkedExampleImportsIntoAnEmptyCatalogueWithFnumberFromApemax) {
    writeFile(path("lenses.obi"), workedExample);
    auto list = catalogue({});
    JsonValue d;
    EXPECT_EQ(LensList::importFile(*list, path("lenses.obi"), d), 2);
    // The wide lens left workedLenses() with Fnumber 3.5, but the list does not carry that field.
    // Import fills both Fnumber and MaxAperture from "apemax", so both read 2.8 here.
    EXPECT_EQ(contents(*list),
              (std::vector<Record>{lens("Portrait 85/2", "2", "2", "85", "128", "A1234"),
                                   lens("Wide 28", "2.8", "2.8", "28", "42", "")}));
    EXPECT_EQ(list->recNo(), 1);  // the last lens appended
}

TEST_F(LensListTest, MergingKeepsTheOldEntriesFirstInTheirOrder) {
    // Written by hand: comments, apostrophes, bare names, numbers and arrays survive as members
    // but not as spelling.
    writeFile(path("lenses.obi"),
              "// my lenses\n"
              "{ 'Old A' : { lente : 'Old A', \"seriale\" : 7, \"extra\" : [true, null, 2.50] },\n"
              "  \"Wide 28\" : \"will be replaced\", /* gone */\n"
              "  \"Old B\" : {} }\n");
    auto list = catalogue(workedLenses());
    LensList::exportCatalogue(*list, path("lenses.obi"));
    // "Wide 28" stood between the old entries, but as the catalogue has a lens of that name its
    // old value is dropped and the new entry goes to the end with the exported lenses. "Old A" and
    // "Old B" stay in front, and 2.50 is rewritten as 2.5. The call to mid(2) drops the opening
    // brace and blank of the worked example so that its entries can follow.
    EXPECT_EQ(readFile(path("lenses.obi")),
              QByteArray("{ \"Old A\" : { \"lente\" : \"Old A\", \"seriale\" : 7, \"extra\" : "
                         "[true, null, 2.5] }, \"Old B\" : {}, ") +
                  workedExample.mid(2));
}

TEST_F(LensListTest, SlashEscapeBothWays) {
    struct Row {
        QString name;
        std::string key;
        QString importedName;
    };
    // Each slash in a name becomes ç§ in the key, and import turns each ç§ back into a slash. The
    // third row shows the limit of this: a name that already contains ç§ is exported unchanged and
    // comes back as "x/y". In the last row a blank separates the two characters, so they are no
    // escape and survive as they are.
    const Row rows[] = {
        {"A/B/C",
         "A\xC3\xA7\xC2\xA7"
         "B\xC3\xA7\xC2\xA7"
         "C",
         "A/B/C"},
        {"//", "\xC3\xA7\xC2\xA7\xC3\xA7\xC2\xA7", "//"},
        {QString::fromUtf8("x\xC3\xA7\xC2\xA7y"), "x\xC3\xA7\xC2\xA7y", "x/y"},
        {QString::fromUtf8("\xC3\xA7 \xC2\xA7"), "\xC3\xA7 \xC2\xA7",
         QString::fromUtf8("\xC3\xA7 \xC2\xA7")},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(LensList::lensKey(row.name), row.key);
        auto list = catalogue({lens(row.name, "1", "2", "3", "4", "5")});
        const QString file = path("slash.obi");
        LensList::exportCatalogue(*list, file);
        const JsonValue document = LensList::openFile(file);
        // Stops the test when the key is missing, since the lines below dereference the result of
        // the same search.
        ASSERT_NE(document.object().find(row.key), nullptr) << row.key;
        EXPECT_EQ(document.object().find(row.key)->object().find("lente")->string(),
                  row.name.toStdString());  // the value keeps its slashes, unescaped
        EXPECT_TRUE(readFile(file).contains("\"lente\" : \"" + row.name.toUtf8() + "\""));

        auto other = catalogue({});
        EXPECT_EQ(LensList::importDocument(*other, document), 1);
        // The source lens had Fnumber 1 and MaxAperture 2. The import gives 2 for both, as it
        // takes both from "apemax".
        EXPECT_EQ(contents(*other),
                  (std::vector<Record>{lens(row.importedName, "2", "2", "3", "4", "5")}));
        // Without this the next row would merge into the file of this one, and the import into an
        // empty catalogue would add more than one lens.
        QFile::remove(file);
    }
}

TEST_F(LensListTest, SameNameGivesOneEntryAndCaseVariantsTwo) {
    auto list = catalogue({lens("Tele", "1", "1", "1", "1", "first"),
                           lens("TELE", "2", "2", "2", "2", "upper"),
                           lens("Tele", "3", "3", "3", "3", "last")});
    // Keys in the file are compared exactly, so "Tele" and "TELE" are two entries. The third lens
    // replaces the entry of the first, and the replacement is placed at the end, which is why
    // "TELE" comes before "Tele" and the serial "first" is gone.
    LensList::exportCatalogue(*list, path("same.obi"));
    EXPECT_EQ(
        readFile(path("same.obi")),
        QByteArray("{ \"TELE\" : { \"lente\" : \"TELE\", \"seriale\" : \"upper\", \"apemax\" : "
                   "\"2\", \"foc\" : \"2\", \"foc35\" : \"2\" }, \"Tele\" : { \"lente\" : "
                   "\"Tele\", \"seriale\" : \"last\", \"apemax\" : \"3\", \"foc\" : \"3\", "
                   "\"foc35\" : \"3\" } }"));

    const Record tele = lens("tele", "9", "9", "9", "9", "mine");
    auto other = catalogue({tele});
    JsonValue d;
    // Matching against the catalogue ignores case, unlike the keys in the file, so both entries
    // find "tele" and nothing is added.
    EXPECT_EQ(LensList::importFile(*other, path("same.obi"), d), 0);
    EXPECT_EQ(contents(*other), std::vector<Record>{tele});

    // Of two lenses that both match, the first becomes current.
    auto two =
        catalogue({lens("Tele", "1", "1", "1", "1", "a"), lens("TELE", "2", "2", "2", "2", "b")});
    const JsonValue document =
        *JsonReader::read(R"({"New":{"apemax":"1","foc":"1","foc35":"1","seriale":"n"},"tEle":{}})",
                          JsonReader::Mode::Strict);
    // The cursor follows the last entry of the document. "New" is added at index 2, then "tEle"
    // matches the lenses at 0 and 1, and the first of them becomes current.
    EXPECT_EQ(LensList::importDocument(*two, document), 1);
    EXPECT_EQ(two->recNo(), 0);
}

TEST_F(LensListTest, EscapesAndAccentedLettersSurviveARoundTrip) {
    const Record odd = lens(QString::fromUtf8("Say \"hi\" \\ \xC3\xA8 f/2"), "1", "1.4", "5\t0",
                            QString(QChar(0x1B)) + "x", "\r\n");
    auto list = catalogue({odd});
    LensList::exportCatalogue(*list, path("odd.obi"));
    EXPECT_EQ(readFile(path("odd.obi")),
              QByteArray("{ \"Say \\\"hi\\\" \\\\ \xC3\xA8 f\xC3\xA7\xC2\xA7"
                         "2\" : { \"lente\" : \"Say \\\"hi\\\" \\\\ \xC3\xA8 f/2\", \"seriale\" : "
                         "\"\\r\\n\", \"apemax\" : \"1.4\", \"foc\" : \"5\\t0\", \"foc35\" : "
                         "\"\\u001Bx\" } }"));
    auto other = catalogue({});
    JsonValue d;
    EXPECT_EQ(LensList::importFile(*other, path("odd.obi"), d), 1);
    Record expected = odd;
    // The one field that does not survive the round trip: Fnumber goes out as 1 and comes back as
    // 1.4, the value of MaxAperture.
    expected[lenscatalogue::Fnumber] = odd[lenscatalogue::MaxAperture];
    EXPECT_EQ(contents(*other), std::vector<Record>{expected});
}

TEST_F(LensListTest, EmptyCatalogueWritesNothingButStillReadsTheExistingFile) {
    auto list = catalogue({});
    LensList::exportCatalogue(*list, path("new.obi"));
    EXPECT_FALSE(QFileInfo::exists(path("new.obi")));

    const QByteArray kept = "/* hand made */ { a : 'b' }";
    writeFile(path("kept.obi"), kept);
    // Had the file been written again, the comment would be gone and the bare name and apostrophes
    // would have become double quotes. Identical bytes show that an export without lenses leaves
    // it alone.
    LensList::exportCatalogue(*list, path("kept.obi"));
    EXPECT_EQ(readFile(path("kept.obi")), kept);

    // The existing file is parsed even when there is nothing to export, so a malformed one still
    // raises an error. The closing brace is the ninth character, hence Pos 9.
    writeFile(path("bad.obi"), "{ \"a\" : }");
    EXPECT_EQ(messageOf([&] { LensList::exportCatalogue(*list, path("bad.obi")); }),
              "Error at line 1, Pos 9:Unexpected token (}) encountered.");
}

TEST_F(LensListTest, ExportFailuresWriteNothing) {
    const QByteArray invalid = "{ \"a\" : \"b\", }";
    struct Row {
        const char* what;
        QByteArray existing;  // empty: no file beforehand
        QString message;      // %1: the path
    };
    const Row rows[] = {
        {"not valid for the lenient reader", invalid,
         "Error at line 1, Pos 14:Unexpected token (}) encountered."},
        {"an array", "[]", "\"%1\" is not a valid JSON configuration file."},
        {"a string", "\"lenses\"", "\"%1\" is not a valid JSON configuration file."},
        {"an empty file", "", "\"%1\" is not a valid JSON configuration file."},
        {"blanks and a comment", " \n// nothing\n",
         "\"%1\" is not a valid JSON configuration file."},
    };
    for (const Row& row : rows) {
        const QString file = path("existing.obi");
        // Puts the file back to this row's text, so no row sees what an earlier one left. An empty
        // text makes a file of length zero, which the export refuses as well.
        writeFile(file, row.existing);
        auto list = catalogue(workedLenses());
        // Starting on the last lens makes the cursor move visible. The export goes to the first
        // lens before it rejects the existing file, so the cursor ends at 0. A failure to create
        // the file comes after the walk over the lenses and leaves the cursor at 1, as checked
        // below.
        list->last();
        EXPECT_EQ(messageOf([&] { LensList::exportCatalogue(*list, file); }),
                  withPath(row.message, file))
            << row.what;
        EXPECT_EQ(readFile(file), row.existing) << row.what;
        EXPECT_EQ(list->recNo(), 0) << row.what;  // the first lens is current
    }

    auto list = catalogue(workedLenses());
    const QString missingFolder = path("missing/lenses.obi");
    EXPECT_EQ(messageOf([&] { LensList::exportCatalogue(*list, missingFolder); }),
              QStringLiteral("Unable to create file \"%1\": No such file or directory")
                  .arg(missingFolder)
                  .toStdString());
    EXPECT_EQ(list->recNo(), 1);  // the walk had ended
    EXPECT_EQ(messageOf([&] { LensList::exportCatalogue(*list, QString()); }),
              "Unable to create file \"\": No such file or directory");
    // Compares just the start of the message. With position 0, rfind can match nowhere but at the
    // beginning, and the reason after the colon is left open.
    EXPECT_EQ(
        messageOf([&] { LensList::exportCatalogue(*list, dir_.path()); })
            .rfind(QStringLiteral("Unable to create file \"%1\": ").arg(dir_.path()).toStdString(),
                   0),
        0u);

    auto closed = lenscatalogue::makeList();
    EXPECT_EQ(messageOf([&] { LensList::exportCatalogue(*closed, path("closed.obi")); }),
              "Operation cannot be performed on an inactive dataset");
    EXPECT_FALSE(QFileInfo::exists(path("closed.obi")));
}

TEST_F(LensListTest, ExportSettlesTheLensBeingTyped) {
    auto list = catalogue(workedLenses());
    // Both bindings are built on the dataset and declared after it, so they are destroyed before
    // it.
    EntryBinding description(*list, lenscatalogue::fieldName(lenscatalogue::Lens));
    EntryBinding serial(*list, lenscatalogue::fieldName(lenscatalogue::Serial));
    list->append();
    ASSERT_TRUE(description.edited("Macro 60"));
    ASSERT_TRUE(serial.edited("M60"));  // typed, not yet given to the record
    // The export has to hand over the text still held by a binding and post the pending record
    // before it walks the lenses. Otherwise "M60" or the whole new lens would be absent from the
    // file. Fields nobody typed in are exported as empty strings.
    LensList::exportCatalogue(*list, path("typed.obi"));
    EXPECT_FALSE(list->pending());
    ASSERT_EQ(list->recordCount(), 3);
    EXPECT_EQ(list->recNo(), 2);
    EXPECT_TRUE(readFile(path("typed.obi"))
                    .endsWith("\"Macro 60\" : { \"lente\" : \"Macro 60\", \"seriale\" : \"M60\", "
                              "\"apemax\" : \"\", \"foc\" : \"\", \"foc35\" : \"\" } }"));
}

TEST_F(LensListTest, ImportFailuresLeaveTheCatalogueAndTheLastDocumentUnchanged) {
    // A lens the catalogue lacks comes first: an import that added entries one by one before
    // reaching the bad one would leave it behind.
    const QString good = R"({"Nuovo 35":{"apemax":"2","foc":"35","foc35":"52","seriale":"N"},)"
                         R"("Wide 28":{"apemax":"2.8","foc":"28","foc35":"42","seriale":""},)";
    struct Row {
        const char* what;
        QByteArray text;
        QString message;  // %1: the path
    };
    // The refused entry "Badç§1" is named by its lens, as the README promises.
    const auto entry = [](const char* text) {
        // The marker is filled in here at once, so withPath() finds none left and does not put the
        // file path into the message.
        return QStringLiteral(
                   "La voce \"Bad/1\" della lista obiettivi non può essere importata: %1")
            .arg(QString::fromUtf8(text));
    };
    // Comments, apostrophes and bare names are accepted by an export that merges into a file but
    // refused here, because import reads in strict mode. The later rows are valid JSON, apart from
    // the empty texts, and fail on their content. An entry that has members needs all four of
    // "apemax", "foc", "foc35" and "seriale", each a plain value other than null.
    const Row rows[] = {
        {"comment", "// x\n{}", "Invalid character at line 1, pos 1: '/'"},
        {"apostrophes", "{'a':{}}", "Invalid character at line 1, pos 2: '''"},
        {"bare name", "{a:{}}", "Invalid character at line 1, pos 2: 'a'"},
        {"comma before the brace", (good + R"("B":{},})").toUtf8(),
         "Error at line 1, Pos 137:Unexpected token (}) encountered."},
        {"byte-order mark", "\xEF\xBB\xBF{}", "Invalid character at line 1, pos 1: '\xEF\xBB\xBF'"},
        {"duplicate member", (good + R"("Wide 28":{}})").toUtf8(),
         "Duplicate object member: \"Wide 28\""},
        {"entry that is an array", (good + R"("Badç§1":["x"]})").toUtf8(),
         entry("è un elenco di valori.")},
        {"missing apemax", (good + R"("Badç§1":{"foc":"1","foc35":"1","seriale":"1"}})").toUtf8(),
         entry("manca il valore \"apemax\".")},
        {"missing foc", (good + R"("Badç§1":{"apemax":"1","foc35":"1","seriale":"1"}})").toUtf8(),
         entry("manca il valore \"foc\".")},
        {"missing foc35", (good + R"("Badç§1":{"apemax":"1","foc":"1","seriale":"1"}})").toUtf8(),
         entry("manca il valore \"foc35\".")},
        {"missing seriale", (good + R"("Badç§1":{"apemax":"1","foc":"1","foc35":"1"}})").toUtf8(),
         entry("manca il valore \"seriale\".")},
        {"null value",
         (good + R"("Badç§1":{"apemax":"1","foc":null,"foc35":"1","seriale":"1"}})").toUtf8(),
         entry("il valore \"foc\" è nullo.")},
        {"object value",
         (good + R"("Badç§1":{"apemax":{},"foc":"1","foc35":"1","seriale":"1"}})").toUtf8(),
         entry("il valore \"apemax\" è un oggetto.")},
        {"array value",
         (good + R"("Badç§1":{"apemax":"1","foc":"1","foc35":"1","seriale":[]}})").toUtf8(),
         entry("il valore \"seriale\" è un elenco.")},
        {"top-level array with elements", R"([{"apemax":"1"}])",
         "La lista obiettivi non può essere importata: il file contiene un elenco di valori invece "
         "degli obiettivi."},
        {"empty file", "",
         "La lista obiettivi \"%1\" non può essere importata: il file non contiene alcun valore."},
        {"blanks only", " \r\n\t",
         "La lista obiettivi \"%1\" non può essere importata: il file non contiene alcun valore."},
    };
    const std::vector<Record> before = workedLenses();
    for (const Row& row : rows) {
        auto list = catalogue(before);
        // A failed import must leave the cursor where it was, at index 1. This differs from a
        // failed export, which may already have moved it.
        list->last();
        const QString file = path("import.obi");
        writeFile(file, row.text);
        // Given a recognisable value beforehand, because the caller's document may be replaced
        // only when the import succeeds.
        JsonValue d("earlier document");
        EXPECT_EQ(messageOf([&] { LensList::importFile(*list, file, d); }),
                  withPath(row.message, file))
            << row.what;
        EXPECT_EQ(contents(*list), before) << row.what;
        EXPECT_EQ(list->recNo(), 1) << row.what;
        EXPECT_FALSE(list->pending()) << row.what;
        EXPECT_EQ(d, JsonValue("earlier document")) << row.what;
    }

    auto list = catalogue(before);
    JsonValue d("earlier document");
    EXPECT_EQ(messageOf([&] { LensList::importFile(*list, path("absent.obi"), d); }),
              QStringLiteral("Unable to open file \"%1\": No such file or directory")
                  .arg(path("absent.obi"))
                  .toStdString());
    EXPECT_EQ(messageOf([&] { LensList::importFile(*list, QString(), d); }),
              "Unable to open file \"\": No such file or directory");
    EXPECT_EQ(contents(*list), before);
    EXPECT_EQ(d, JsonValue("earlier document"));

    // The file itself is good, so the failure comes from the inactive dataset alone. Even then the
    // document read from it is not handed to the caller.
    writeFile(path("one.obi"), workedExample);
    auto closed = lenscatalogue::makeList();
    EXPECT_EQ(messageOf([&] { LensList::importFile(*closed, path("one.obi"), d); }),
              "Operation cannot be performed on an inactive dataset");
    EXPECT_EQ(d, JsonValue("earlier document"));
}

TEST_F(LensListTest, ValuesThatAreNotStringsImportAsTheirText) {
    auto list = catalogue({});
    const JsonValue document = *JsonReader::read(
        R"({"Hand made":{"lente":"Another name","apemax":2.8,"foc":50,"foc35":-1,"seriale":true,)"
        R"("note":{"x":[1]}},"Second":{"apemax":1e1,"foc":"","foc35":false,"seriale":"S"}})",
        JsonReader::Mode::Strict);
    // The lens is named by its key, so "Hand made" wins over the "lente" value, and "Second" needs
    // no "lente" at all. Unknown members such as "note" are ignored, even when nested. Numbers
    // become plain decimal text, so 1e1 gives 10, and booleans become True and False with a
    // capital letter.
    EXPECT_EQ(LensList::importDocument(*list, document), 2);
    EXPECT_EQ(contents(*list),
              (std::vector<Record>{lens("Hand made", "2.8", "2.8", "50", "-1", "True"),
                                   lens("Second", "10", "10", "", "False", "S")}));
}

TEST_F(LensListTest, EntriesWithoutMembersBecomeBlankLenses) {
    auto list = catalogue({lens("Kept", "1", "1", "1", "1", "1")});
    const JsonValue document =
        *JsonReader::read(R"({"Empty":{},"Text":"x","Number":5,"Null":null,"List":[],"Kept":{}})",
                          JsonReader::Mode::Strict);
    // An entry with no members is not refused for missing values. It adds a record with every
    // field unset, including the name, so "Empty" or "Text" appears nowhere. That makes five of
    // the six entries, since "Kept" already exists. An array with elements would be refused
    // instead.
    EXPECT_EQ(LensList::importDocument(*list, document), 5);
    std::vector<Record> expected{lens("Kept", "1", "1", "1", "1", "1")};
    expected.insert(expected.end(), 5, blankRecord);
    EXPECT_EQ(contents(*list), expected);
    EXPECT_EQ(list->recNo(), 0);  // "Kept" was found last
}

TEST_F(LensListTest, TopLevelValuesThatAreNotListsImportNothing) {
    for (const char* text : {R"("text")", "12", "true", "null", "[]", "{}"}) {
        auto list = catalogue(workedLenses());
        const JsonValue document = *JsonReader::read(text, JsonReader::Mode::Strict);
        // An empty array counts as a document without lenses, although an array with elements is
        // an error. Neither the records nor the cursor change.
        EXPECT_EQ(LensList::importDocument(*list, document), 0) << text;
        EXPECT_EQ(contents(*list), workedLenses()) << text;
        EXPECT_EQ(list->recNo(), 0) << text;
    }
}

TEST_F(LensListTest, EmptyNameExportsAsAnEntryAndImportsBack) {
    auto list =
        catalogue({lens("", "1", "2", "3", "4", "5"), lens("Other", "1", "1", "1", "1", "1")});
    LensList::exportCatalogue(*list, path("empty.obi"));
    EXPECT_EQ(
        readFile(path("empty.obi")),
        QByteArray("{ \"\" : { \"lente\" : \"\", \"seriale\" : \"5\", \"apemax\" : \"2\", "
                   "\"foc\" : \"3\", \"foc35\" : \"4\" }, \"Other\" : { \"lente\" : \"Other\", "
                   "\"seriale\" : \"1\", \"apemax\" : \"1\", \"foc\" : \"1\", \"foc35\" : "
                   "\"1\" } }"));
    auto other = catalogue({});
    JsonValue d;
    EXPECT_EQ(LensList::importFile(*other, path("empty.obi"), d), 2);
    EXPECT_EQ(contents(*other), (std::vector<Record>{lens("", "2", "2", "3", "4", "5"),
                                                     lens("Other", "1", "1", "1", "1", "1")}));
    // An empty name is looked up like any other name. If it were skipped in the search, this
    // second import would add that lens again and return 1.
    EXPECT_EQ(LensList::importFile(*other, path("empty.obi"), d), 0);
}

TEST_F(LensListTest, LongNamesAreCutAndFoundByTheirFirstFortyBytes) {
    const QString long41 = QString(40, 'L') + "X";
    const JsonValue document = *JsonReader::read(
        "{\"" + long41.toStdString() +
            R"(":{"apemax":"1.4","foc":"50","foc35":"75","seriale":"123456789012345"}})",
        JsonReader::Mode::Strict);
    auto list = catalogue({});
    EXPECT_EQ(LensList::importDocument(*list, document), 1);
    // The name loses its 41st character, and the serial of 15 digits is cut to 12.
    EXPECT_EQ(
        contents(*list),
        (std::vector<Record>{lens(QString(40, 'L'), "1.4", "1.4", "50", "75", "123456789012")}));
    // The name from the file still has 41 characters, while the stored one has 40. The search has
    // to cut it in the same way, or each import would add the lens once more.
    EXPECT_EQ(LensList::importDocument(*list, document), 0);
}

// The import's own name lookup must agree with the catalogue search on every letter-case rule:
// the reference here is the catalogue's search applied entry by entry.
TEST_F(LensListTest, ImportFindsExactlyWhatTheCatalogueSearchFinds) {
    // Names close enough to test where letter-case matching begins and ends, such as "i" and "I"
    // or "k" and "K", along with letters outside ASCII. No expected matches are written down,
    // because the catalogue's own search decides them below.
    const char* const names[] = {
        "Stra\xC3\x9F"
        "e",
        "STRASSE",
        "\xE1\xBA\x9E",
        "\xC3\x9F",
        "\xCE\xA3\xCE\x8A\xCE\x93",
        "\xCF\x83\xCE\xAF\xCE\xB3",
        "\xCF\x82",
        "\xCF\x83",
        "\xC4\xB0",
        "i",
        "\xC4\xB1",
        "I",
        "\xE2\x84\xAA",
        "k",
        "K",
        "\xC7\x85",
        "\xC7\x86",
        "\xC7\x84",
        "\xF0\x90\x90\x80",
        "\xF0\x90\x90\xA8",
        "\xE2\x84\xAB",
        "\xC3\xA5",
        "\xE2\x84\xA6",
        "\xCF\x89",
        "\xEF\xAC\x80",
        "FF",
        "\xC3\x89tude",
        "\xC3\xA9TUDE",
        "e\xCC\x81tude",
        "",
    };
    std::vector<Record> start;
    std::string text = "{";
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const QString name = QString::fromUtf8(names[i]);
        // One name in three is in the catalogue from the start, so later entries meet both lenses
        // that were there before and lenses added during the same import. The serial holds the
        // index of the name, which shows exactly which spelling was added.
        if (i % 3 == 0) start.push_back(lens(name, "c", "c", "c", "c", "c"));
        if (i > 0) text += ",";
        text += "\"" + std::string(names[i]) +
                R"(":{"apemax":"1","foc":"2","foc35":"3","seriale":")" + std::to_string(i) + "\"}";
    }
    text += "}";
    const JsonValue document = *JsonReader::read(text, JsonReader::Mode::Strict);

    auto reference = catalogue(start);
    int referenceAdded = 0;
    // Does the import by hand, one entry at a time. Each new lens is posted before the next
    // search, so an entry can match one added a moment earlier. The import has to give the same
    // result even when it looks names up in another way.
    for (const JsonObject::Member& member : document.object()) {
        const QString name = LensList::lensNameFromKey(member.name);
        if (reference->findRecord(lenscatalogue::fieldName(lenscatalogue::Lens), name, true) >= 0)
            continue;
        reference->append();
        reference->setValue(lenscatalogue::Lens, name);
        for (const auto field : {lenscatalogue::Fnumber, lenscatalogue::MaxAperture})
            reference->setValue(field, QStringLiteral("1"));
        reference->setValue(lenscatalogue::Focal, QStringLiteral("2"));
        reference->setValue(lenscatalogue::Focal35, QStringLiteral("3"));
        reference->setValue(
            lenscatalogue::Serial,
            QString::fromStdString(member.value.object().find("seriale")->string()));
        reference->post();
        ++referenceAdded;
    }

    auto list = catalogue(start);
    EXPECT_EQ(LensList::importDocument(*list, document), referenceAdded);
    EXPECT_EQ(contents(*list), contents(*reference));
    // Guards against an empty comparison: the data must contain entries that are added and entries
    // that are found, or equal results would prove little.
    EXPECT_GT(referenceAdded, 0);
    EXPECT_LT(std::size_t(referenceAdded), std::size(names));
}

TEST_F(LensListTest, APendingNewLensIsNotComparedButSettledFirst) {
    auto list = catalogue({lens("Wide 28", "1", "1", "1", "1", "1")});
    list->append();
    list->setValue(lenscatalogue::Lens, QStringLiteral("Portrait 85/2"));
    writeFile(path("lenses.obi"), workedExample);
    JsonValue d;
    // "Portrait 85/2" is still pending when the import compares names, so it does not count as a
    // match. It is saved as record 1 with its serial unset, and the entry from the file follows as
    // record 2. The cursor ends at 0 because the last entry, "Wide 28", was found there.
    EXPECT_EQ(LensList::importFile(*list, path("lenses.obi"), d), 1);
    ASSERT_EQ(list->recordCount(), 3);
    EXPECT_EQ(list->record(1)[lenscatalogue::Lens], QStringLiteral("Portrait 85/2"));
    EXPECT_EQ(list->record(1)[lenscatalogue::Serial], std::nullopt);  // the typed lens, saved
    EXPECT_EQ(list->record(2)[lenscatalogue::Serial], QStringLiteral("A1234"));
    EXPECT_EQ(list->recNo(), 0);
}

TEST_F(LensListTest, ImportSignalsOnceForManyLenses) {
    auto list = catalogue({});
    int changes = 0;
    // Connected after the empty catalogue has been loaded, so the count covers the import alone.
    QObject::connect(list.get(), &CsvDataset::changed, [&] { ++changes; });
    std::vector<Record> many;
    for (int i = 0; i < 3000; ++i)
        many.push_back(lens("Lens " + QString::number(i), "", "1", "2", "3", QString::number(i)));
    auto source = catalogue(many);
    LensList::exportCatalogue(*source, path("many.obi"));
    JsonValue d;
    EXPECT_EQ(LensList::importFile(*list, path("many.obi"), d), 3000);
    // A signal for each lens would give at least 3000. The small bound requires the lenses to be
    // added as a batch while leaving room for a few signals around it.
    EXPECT_LE(changes, 3);
    std::vector<Record> expected = many;
    for (Record& record : expected)
        record[lenscatalogue::Fnumber] = record[lenscatalogue::MaxAperture];
    EXPECT_EQ(contents(*list), expected);
    EXPECT_EQ(list->recNo(), 2999);
}

// After a failed load the next load builds the fields from the file's header, in its spelling.
TEST_F(LensListTest, WorksWithFieldsRebuiltFromACapitalHeader) {
    // This header lacks four of the six fields, so loading it fails and leaves the dataset
    // inactive. The import below is then refused until a load succeeds.
    writeFile(path("bad.csv"), "Lens,Fnumber\n");
    writeFile(path("capital.csv"),
              "LENS,FNUMBER,MAXAPERTURE,FOCAL,FOCAL35,SERIAL\nWide 28,3.5,2.8,28,42,W1\n");
    writeFile(path("lenses.obi"), workedExample);
    auto list = lenscatalogue::makeList();
    EXPECT_NE(messageOf([&] { list->loadFromCsvFile(path("bad.csv")); }), "no failure");
    JsonValue d;
    EXPECT_EQ(messageOf([&] { LensList::importFile(*list, path("lenses.obi"), d); }),
              "Operation cannot be performed on an inactive dataset");

    list->loadFromCsvFile(path("capital.csv"));
    EXPECT_EQ(LensList::importFile(*list, path("lenses.obi"), d), 1);
    EXPECT_EQ(contents(*list),
              (std::vector<Record>{lens("Wide 28", "3.5", "2.8", "28", "42", "W1"),
                                   lens("Portrait 85/2", "2", "2", "85", "128", "A1234")}));
    LensList::exportCatalogue(*list, path("again.obi"));
    // The member names in the list do not depend on the spelling of the CSV header. The order
    // follows the catalogue, so "Wide 28" comes first here, unlike in the worked example.
    EXPECT_EQ(
        readFile(path("again.obi")),
        QByteArray("{ \"Wide 28\" : { \"lente\" : \"Wide 28\", \"seriale\" : \"W1\", \"apemax\" : "
                   "\"2.8\", \"foc\" : \"28\", \"foc35\" : \"42\" }, \"Portrait 85\xC3\xA7\xC2\xA7"
                   "2\" : { \"lente\" : \"Portrait 85/2\", \"seriale\" : \"A1234\", \"apemax\" : "
                   "\"2\", \"foc\" : \"85\", \"foc35\" : \"128\" } }"));
}

TEST(LensListNames, ObiIsAppendedOnlyToABareNewName) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeFile(dir.filePath("existing"), "{}");
    QDir(dir.path()).mkdir("folder.d");
    struct Row {
        QString given;
        QString expected;
    };
    // The extension is added when the name has no suffix and no such file exists. "existing" has
    // no suffix but is on disk, so it stays as given, and so does a name with another suffix. In
    // "folder.d/lenses" the dot belongs to the folder and does not count as a suffix. An empty
    // name stays empty.
    const Row rows[] = {
        {dir.filePath("lenses"), dir.filePath("lenses.obi")},
        {dir.filePath("lenses.obi"), dir.filePath("lenses.obi")},
        {dir.filePath("lenses.json"), dir.filePath("lenses.json")},
        {dir.filePath("existing"), dir.filePath("existing")},
        {dir.filePath("folder.d/lenses"), dir.filePath("folder.d/lenses.obi")},
        {QString(), QString()},
    };
    for (const Row& row : rows) EXPECT_EQ(LensList::withObiExtension(row.given), row.expected);
}

TEST(LensListNames, CompletionMessageCountsInDecimal) {
    EXPECT_EQ(LensList::importCompletedMessage(0),
              QStringLiteral("Importazione completata. 0 nuovi elementi importati."));
    // Four digits show that no thousands separator is inserted.
    EXPECT_EQ(LensList::importCompletedMessage(1234),
              QStringLiteral("Importazione completata. 1234 nuovi elementi importati."));
}

// A number kept from an existing lens list went "-0" after one export and "0" after the next, so
// exporting the same catalogue twice changed the file.
TEST_F(LensListTest, KeptNumbersSurviveRepeatedExportsUnchanged) {
    struct Row {
        const char* kept;
        const char* text;  // as the import takes it
    };
    // Each form of zero, signed or not, has to read as "0" after the exports. Trailing zeros are
    // dropped, and exponents are written out, so 1e21 becomes a 1 with 21 zeros and -1.5e-3
    // becomes -0.0015.
    const Row rows[] = {
        {"-0.0", "0"},
        {"-0e3", "0"},
        {"-.0", "0"},
        {"0.0", "0"},
        {"-0", "0"},
        {"2.80", "2.8"},
        {"1e21", "1000000000000000000000"},
        {"-1.5e-3", "-0.0015"},
    };
    // The catalogue needs at least one lens. With an empty one the export would leave the file
    // untouched, and the comparison below would hold without a number ever being rewritten.
    writeFile(path("list.csv"), testsupport::catalogueHeader + "Wide 28,3.5,2.8,28,42,\n");
    auto list = lenscatalogue::makeList();
    list->loadFromCsvFile(path("list.csv"));
    for (const Row& row : rows) {
        const QString file = path("kept.obi");
        writeFile(file, QByteArray("{ \"kept\" : ") + row.kept + " }");
        LensList::exportCatalogue(*list, file);
        const QByteArray first = readFile(file);
        LensList::exportCatalogue(*list, file);
        // The first export may change the spelling of the handwritten number, so the second is
        // compared with the first and not with the original text. From then on the bytes must stay
        // the same.
        EXPECT_EQ(readFile(file), first) << row.kept;

        const JsonValue document = LensList::openFile(file);
        const JsonValue* kept = document.object().find("kept");
        ASSERT_NE(kept, nullptr) << row.kept;
        EXPECT_EQ(kept->scalarText(), std::string(row.text)) << row.kept;
    }
}

}  // namespace
