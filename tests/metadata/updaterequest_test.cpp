/*
 * Pins down the argument list that an UpdateRequest turns into: seven lens rows, the LensMake row,
 * three fixed switches, optional author and rights rows, and last the paths of the ticked photos.
 * The tests compare lists by position, so a row added, dropped or moved in updateOptions() or
 * updateArguments() fails here. Most requests are filled in by hand; the fixture instead goes
 * through a catalogue written to a temporary folder and a lens database, which its tests share
 * because it is loaded once for the suite.
 */
#include <memory>
#include <ostream>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "catalogue/lenscatalogue.h"
#include "catalogue/lensfundatabase.h"
#include "metadata/updaterequest.h"
#include "photos/folderlister.h"
#include "photos/photolist.h"
#include "support/qstringprint.h"
#include "support/testsupport.h"

namespace {

// Filled by position: name, f-number, maximum aperture, focal length, 35 mm equivalent. The five
// values all differ, so two swapped fields would show in the rows.
const LensValues kHelios{"Helios 44-2", "2.8", "2", "58", "87"};

// The complete options for kHelios with no maker, author or rights. Indexes matter to the tests
// below: 0 to 6 come from the lens, 7 is LensMake, 8 to 10 are the switches. For exiftool a row
// with nothing after the equals sign deletes the tag.
const QStringList kHeliosRows{
    "-Lens=Helios 44-2",
    "-LensModel=Helios 44-2",
    "-LensType=Helios 44-2",
    "-Fnumber=2.8",
    "-MaxApertureValue=2",
    "-FocalLength=58",
    "-FocalLengthIn35mmFormat=87",
    "-LensMake=",
    "-m",
    "-overwrite_original_in_place",
    "-P",
};

const QString kRights = "-XMP-dc:rights=All rights reserved.";
// Ends in a blank because the name and a full stop are appended; with an empty name the text
// therefore closes with "permission of .".
const QString kUsage =
    "-XMP-xmpRights:UsageTerms=No reproduction rights are granted without the express written "
    "permission of ";
const QString kMarked = "-XMP-xmpRights:Marked=true";

struct OptionsCase {
    const char* label;
    bool author;
    bool rights;
    QString name;
    QStringList afterLensRows;  // what follows "-P"
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// OptionsCase; without it a failure would print the raw bytes of the struct.
void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.label; }

class UpdateOptionsTest : public testing::TestWithParam<OptionsCase> {};

TEST_P(UpdateOptionsTest, AuthorAndRightsRowsFollowTheLensRows) {
    const OptionsCase& c = GetParam();
    UpdateRequest request;
    request.lens = kHelios;
    request.author = c.author;
    request.rights = c.rights;
    request.authorName = c.name;

    const QStringList options = updateOptions(request);
    EXPECT_EQ(options, kHeliosRows + c.afterLensRows);
    // Keywords must never appear among the options, or those already in a photo would be changed.
    for (const QString& option : options) {
        EXPECT_FALSE(option.startsWith("-Keywords")) << option.toStdString();
        const qsizetype equals = option.indexOf('=');
        // Switches such as "-m" have no equals sign, so indexOf() gives -1 and they are passed
        // over. Each row is one whole argument, so a quote opening the value would become part of
        // the tag; names that contain quotes themselves are exempt.
        if (equals >= 0 && !c.name.contains('"')) {
            EXPECT_FALSE(option.mid(equals + 1).startsWith('"')) << option.toStdString();
        }
    }
}

// The author rows need both the tick and a name, while the rights rows need only their tick and
// still use the name when the author is not ticked. Blanks around a name are kept, so " Mario " is
// written with both. The labels become test names, which must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateOptionsTest,
    testing::Values(
        OptionsCase{"neither", false, false, "", {}},
        OptionsCase{"author_name",
                    true,
                    false,
                    "Mario Rossi",
                    {"-XMP-dc:Creator=Mario Rossi", "-Artist=Mario Rossi"}},
        OptionsCase{"author_ticked_empty_name", true, false, "", {}},
        OptionsCase{"author_not_ticked_with_name", false, false, "Mario Rossi", {}},
        OptionsCase{"rights_empty_name", false, true, "", {kRights, kUsage + ".", kMarked}},
        OptionsCase{"rights_without_author",
                    false,
                    true,
                    "Mario Rossi",
                    {kRights, kUsage + "Mario Rossi.", kMarked}},
        OptionsCase{"both",
                    true,
                    true,
                    "Mario Rossi",
                    {"-XMP-dc:Creator=Mario Rossi", "-Artist=Mario Rossi", kRights,
                     kUsage + "Mario Rossi.", kMarked}},
        OptionsCase{"name_with_quotes",
                    true,
                    true,
                    "Anna \"Nina\" D'Amico",
                    {"-XMP-dc:Creator=Anna \"Nina\" D'Amico", "-Artist=Anna \"Nina\" D'Amico",
                     kRights, kUsage + "Anna \"Nina\" D'Amico.", kMarked}},
        OptionsCase{"name_with_outer_blanks",
                    true,
                    false,
                    " Mario ",
                    {"-XMP-dc:Creator= Mario ", "-Artist= Mario "}}),
    [](const testing::TestParamInfo<OptionsCase>& info) { return std::string(info.param.label); });

struct LensCase {
    const char* label;
    LensValues lens;
    QStringList lensRows;  // the first seven rows
};

void PrintTo(const LensCase& c, std::ostream* os) { *os << c.label; }

class LensRowsTest : public testing::TestWithParam<LensCase> {};

TEST_P(LensRowsTest, EachValueIsOneArgumentAsTheRecordHoldsIt) {
    UpdateRequest request;
    request.lens = GetParam().lens;
    EXPECT_EQ(updateOptions(request).mid(0, 7), GetParam().lensRows);
}

// An empty value keeps its row, so "some_empty" still yields seven rows with "-Fnumber=" in place.
// Only the first equals sign separates tag from value, which lets a name hold another one.
INSTANTIATE_TEST_SUITE_P(
    Table, LensRowsTest,
    testing::Values(
        LensCase{"all_empty",
                 {},
                 {"-Lens=", "-LensModel=", "-LensType=", "-Fnumber=", "-MaxApertureValue=",
                  "-FocalLength=", "-FocalLengthIn35mmFormat="}},
        LensCase{"some_empty",
                 {"Jupiter-9", "", "2", "", "128"},
                 {"-Lens=Jupiter-9", "-LensModel=Jupiter-9", "-LensType=Jupiter-9", "-Fnumber=",
                  "-MaxApertureValue=2", "-FocalLength=", "-FocalLengthIn35mmFormat=128"}},
        LensCase{"blanks_quotes_and_equals",
                 {"Zeiss \"Sonnar\" 1:2 = 85 mm", "1.4", "1.4", "85", "85"},
                 {"-Lens=Zeiss \"Sonnar\" 1:2 = 85 mm", "-LensModel=Zeiss \"Sonnar\" 1:2 = 85 mm",
                  "-LensType=Zeiss \"Sonnar\" 1:2 = 85 mm", "-Fnumber=1.4", "-MaxApertureValue=1.4",
                  "-FocalLength=85", "-FocalLengthIn35mmFormat=85"}},
        LensCase{"non_ascii",
                 {"Obiettivo città è", "4", "3.5", "50", "75"},
                 {"-Lens=Obiettivo città è", "-LensModel=Obiettivo città è",
                  "-LensType=Obiettivo città è", "-Fnumber=4", "-MaxApertureValue=3.5",
                  "-FocalLength=50", "-FocalLengthIn35mmFormat=75"}}),
    [](const testing::TestParamInfo<LensCase>& info) { return std::string(info.param.label); });

// Setting the maker may change row 7 alone; the rows on either side are compared with kHeliosRows
// to prove it.
TEST(UpdateOptions, LensMakeFollowsTheLensRowsAndIsRemovedWithoutOne) {
    UpdateRequest request;
    request.lens = kHelios;
    EXPECT_EQ(updateOptions(request).at(7), "-LensMake=");
    request.lensMake = "KMZ";
    const QStringList options = updateOptions(request);
    EXPECT_EQ(options.mid(0, 7), kHeliosRows.mid(0, 7));
    EXPECT_EQ(options.at(7), "-LensMake=KMZ");
    EXPECT_EQ(options.mid(8), kHeliosRows.mid(8));
}

// The request as the window builds it: the lens as the catalogue stores it, LensMake from what
// lensfun's database recognises of its description, every photo line with its tick.
class RequestFromCatalogue : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        realLenses = new LensfunDatabase;
        realLenses->load();
    }
    static void TearDownTestSuite() {
        delete realLenses;
        realLenses = nullptr;
    }
    // The two records differ in what lensfun makes of them: the first description is recognised,
    // the second is not. The ticked photo is at index 1, so a mix-up between list position and
    // tick would be noticed. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid() && empty.isValid());
        testsupport::writeCatalogue(dir.path() + "/",
                                    "Helios-44 58mm 1:2,2.8,2,58,87,1\n"
                                    "Helios 44-2 58mm f/2,2.8,2,58,87,2\n");
        lenscatalogue::loadAtStart(*list, dir.path() + "/");
        ASSERT_EQ(list->recordCount(), 2);
        photos.add("b.jpg");
        photos.add("a.NEF");
        photos.setChecked(1, true);
    }
    // The options in braces are author ticked, rights not ticked, and the name. The database is a
    // parameter so that a test can pass one without any data.
    UpdateRequest requestFor(int record, LensfunDatabase& lenses) {
        return updateRequest(*list, list->record(record), lenses, {true, false, "Anna"}, "/foto",
                             photos);
    }

    static LensfunDatabase* realLenses;
    QTemporaryDir dir;
    QTemporaryDir empty;
    std::unique_ptr<CsvDataset> list = lenscatalogue::makeList();
    PhotoList photos;
};
LensfunDatabase* RequestFromCatalogue::realLenses = nullptr;

// The catalogue row has no maker in it, so "KMZ" can only have come from the database.
TEST_F(RequestFromCatalogue, ARecognisedLensCarriesItsLensfunMaker) {
    const UpdateRequest request = requestFor(0, *realLenses);
    EXPECT_EQ(request.lens.lens, "Helios-44 58mm 1:2");
    EXPECT_EQ(request.lens.fnumber, "2.8");
    EXPECT_EQ(request.lens.focal35, "87");
    EXPECT_EQ(request.lensMake, "KMZ");
    EXPECT_TRUE(request.author);
    EXPECT_EQ(request.authorName, "Anna");
    EXPECT_EQ(tickedPhotoPaths(request), QStringList{"/foto/a.NEF"});
    EXPECT_TRUE(updateOptions(request).contains("-LensMake=KMZ"));
}

// The second database points at an empty folder and the test never calls load() on it. The request
// still carries the lens, with an empty maker, and the database reports itself ready afterwards.
TEST_F(RequestFromCatalogue, AnUnrecognisedLensOrNoDatabaseCarriesNone) {
    EXPECT_EQ(requestFor(1, *realLenses).lensMake, "");
    LensfunDatabase missing(empty.path());
    const UpdateRequest request = requestFor(0, missing);
    EXPECT_EQ(request.lens.lens, "Helios-44 58mm 1:2");
    EXPECT_EQ(request.lensMake, "");
    EXPECT_TRUE(missing.isReady());
}

TEST(UpdateArguments, PhotosFollowTheOptionsInListOrderTickedOnly) {
    UpdateRequest request;
    request.lens = kHelios;
    request.folder = "/foto/viaggio";
    request.photos = {{"z.jpg", true},
                      {"a.jpg", false},
                      {"con spazi \"q\".NEF", true},
                      {"b.jpg", true},
                      {"c.jpg", false}};

    EXPECT_EQ(tickedLines(request), (QList<int>{0, 2, 3}));
    const QStringList paths{"/foto/viaggio/z.jpg", "/foto/viaggio/con spazi \"q\".NEF",
                            "/foto/viaggio/b.jpg"};
    EXPECT_EQ(tickedPhotoPaths(request), paths);
    EXPECT_EQ(updateArguments(request), kHeliosRows + paths);
}

TEST(UpdateArguments, NothingTickedGivesNoFileNames) {
    UpdateRequest request;
    request.lens = kHelios;
    request.folder = "/foto";
    request.photos = {{"a.jpg", false}, {"b.jpg", false}};
    EXPECT_TRUE(tickedLines(request).isEmpty());
    EXPECT_EQ(updateArguments(request), kHeliosRows);
}

// The slash is put in whatever the folder is, with no normalising: "/" gives "//a.jpg" and an
// empty folder gives "/a.jpg".
TEST(UpdateArguments, PhotoPathJoinsFolderAndNameWithOneSlash) {
    EXPECT_EQ(listedPath("/foto", "a.jpg"), "/foto/a.jpg");
    EXPECT_EQ(listedPath("/", "a.jpg"), "//a.jpg");
    EXPECT_EQ(listedPath("", "a.jpg"), "/a.jpg");
}

}  // namespace
