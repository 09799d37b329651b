// lensfun's database as the lens editor uses it: the names offered while a description is typed,
// the lens lensfun recognises for a description, and the line that tells it. Against the real
// database the system installs, and against a folder without one.

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "catalogue/entrybinding.h"
#include "catalogue/knownlenses.h"
#include "catalogue/lenscatalogue.h"
#include "catalogue/lensdatasource.h"
#include "catalogue/lensfundatabase.h"
#include "catalogue/lensrecognition.h"
#include "catalogue/lenssuggestions.h"
#include "formats/csvdataset.h"
#include "support/qstringprint.h"
#include "support/testsupport.h"

namespace {

// ---- How a name is read, without any database ----

struct KeysCase {
    // Becomes the last part of the test's name through the lambda at the end of the table, so
    // GoogleTest needs it unique within its table and made of letters, digits and underscores.
    const char* label;
    QString text;
    // The tables fill this by position: words, numbers, focals, apertures. Reordering the members
    // of Keys would shift the expected values without a compile error.
    KnownLensIndex::Keys keys;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as the
// struct. A failing case then shows its label instead of a dump of the struct's bytes.
void PrintTo(const KeysCase& c, std::ostream* os) { *os << c.label; }

class NameKeysTest : public testing::TestWithParam<KeysCase> {};

// The four lists are compared one by one, so a failure tells which kind of key went wrong. A
// number counts under one kind: in "Helios-44 58mm 1:2" the 44 is a plain number, 58 a focal
// length because of "mm", and 2 an aperture because of "1:".
TEST_P(NameKeysTest, ApertureAndFocalLengthAreOneWhateverTheirSpelling) {
    const KnownLensIndex::Keys keys = KnownLensIndex::keysOf(GetParam().text);
    EXPECT_EQ(keys.words, GetParam().keys.words);
    EXPECT_EQ(keys.numbers, GetParam().keys.numbers);
    EXPECT_EQ(keys.focals, GetParam().keys.focals);
    EXPECT_EQ(keys.apertures, GetParam().keys.apertures);
}

// Values are expected in one normal form: "F/2.0" gives "2" and "F1,4" gives "1.4". A range gives
// both its ends, so "18-55mm" yields 18 and 55. Digits and letters part even without a separator,
// so "44M-4" yields the numbers 44 and 4 and the word "m". In "AF 8" the f ends a word, so 8 stays
// a plain number.
INSTANTIATE_TEST_SUITE_P(
    Table, NameKeysTest,
    testing::Values(
        KeysCase{"ratio_aperture", "Helios-44 58mm 1:2", {{"helios"}, {"44"}, {"58"}, {"2"}}},
        KeysCase{"zeiss_style", "MC Zenitar 2/50", {{"mc", "zenitar"}, {}, {"50"}, {"2"}}},
        KeysCase{"f_slash_capitals_and_spaces",
                 "HELIOS 44-2 58 mm F/2.0",
                 {{"helios"}, {"44", "2"}, {"58"}, {"2"}}},
        KeysCase{"f_without_slash_decimal_comma",
                 "Super-Takumar 50mm F1,4",
                 {{"super", "takumar"}, {}, {"50"}, {"1.4"}}},
        KeysCase{"zoom_ranges",
                 "Nikon AF-S 18-55mm f/3.5-5.6G",
                 {{"nikon", "af", "s", "g"}, {}, {"18", "55"}, {"3.5", "5.6"}}},
        KeysCase{"zeiss_style_zoom",
                 "MC Variozenitar-K 2.8-3.5/25-45",
                 {{"mc", "variozenitar", "k"}, {}, {"25", "45"}, {"2.8", "3.5"}}},
        KeysCase{"letters_after_numbers",
                 "MC Helios-44M-4 58mm 1:2",
                 {{"mc", "helios", "m"}, {"44", "4"}, {"58"}, {"2"}}},
        KeysCase{
            "f_inside_a_word_is_no_aperture", "Fisheye AF 8", {{"fisheye", "af"}, {"8"}, {}, {}}},
        KeysCase{"non_ascii_letters", "Гелиос-44 58mm f/2", {{"гелиос"}, {"44"}, {"58"}, {"2"}}},
        KeysCase{"nothing", " - / : ", {}}),
    [](const testing::TestParamInfo<KeysCase>& info) { return std::string(info.param.label); });

// ---- The real database ----

// lensfun's database, loaded once for the whole program (as the window loads it once).
LensfunDatabase& realDatabase() {
    // Built on the first call and shared by the tests that follow, so none of them may change it.
    // It is never deleted, which keeps its destructor out of the program's static destruction.
    static LensfunDatabase* database = [] {
        auto* loaded = new LensfunDatabase;
        loaded->load();
        return loaded;
    }();
    // load() may return before the data is there, so the first caller waits here; later calls pass
    // straight through.
    if (!database->isReady()) {
        // EXPECT and not ASSERT, because ASSERT returns without a value and won't compile in a
        // function that returns a reference. After a failed wait the callers still get the
        // database. The lambda needs no capture, since the pointer is static.
        EXPECT_TRUE(testsupport::waitUntil([] { return database->isReady(); }, 60000));
    }
    return *database;
}

// The limit is in bytes, so names are measured by their UTF-8 size, not by QString::size(): a
// Cyrillic letter takes two bytes.
const int kDescriptionBytes = lenscatalogue::fieldWidth(lenscatalogue::Lens);

// matching() returns positions in lenses(), best match first, and this turns them into names with
// the same row limit and byte width for each test.
QStringList offered(const QString& typed) {
    const KnownLensIndex& index = realDatabase().lenses();
    QStringList names;
    for (int found : index.matching(typed, LensSuggestions::maxRows, kDescriptionBytes))
        names << index.lenses()[found].name;
    return names;
}

TEST(RealLensfun, DatabaseIsFoundWithLensesOncePerMakerAndName) {
    LensfunDatabase& database = realDatabase();
    ASSERT_TRUE(database.found()) << "lensfun's database is not installed";
    const QList<KnownLens>& lenses = database.lenses().lenses();
    EXPECT_GT(lenses.size(), 1000);
    QStringList keys;
    for (const KnownLens& lens : lenses) {
        EXPECT_FALSE(lens.name.isEmpty());
        // The line break keeps maker and name apart, so that "AB" with "C" and "A" with "BC" don't
        // become the same key.
        keys << lens.maker + "\n" + lens.name;
    }
    keys.removeDuplicates();
    // removeDuplicates() shortens the list by one for each repeated pair, so equal sizes mean that
    // no pair occurs twice. The same name under two makers is allowed.
    EXPECT_EQ(keys.size(), lenses.size());
}

struct OfferCase {
    const char* label;
    QString typed;
    // Need not be complete: other names may be offered too, so new lenses in the installed
    // database don't break a case by merely appearing.
    QStringList included;  // offered
    QStringList excluded;  // not offered
    // Needed because two empty lists would check nothing: without this flag a case such as "blank"
    // would pass whatever was offered.
    bool none = false;     // nothing offered at all
};

void PrintTo(const OfferCase& c, std::ostream* os) { *os << c.label; }

class OfferTest : public testing::TestWithParam<OfferCase> {};

// Order isn't checked here, just presence and the row limit.
TEST_P(OfferTest, NamesMatchingTheWordsTypedLoosely) {
    const OfferCase& c = GetParam();
    const QStringList names = offered(c.typed);
    EXPECT_LE(names.size(), LensSuggestions::maxRows);
    if (c.none) {
        EXPECT_TRUE(names.isEmpty()) << names.join(" | ").toStdString();
    }
    for (const QString& name : c.included)
        EXPECT_TRUE(names.contains(name))
            << name.toStdString() << " not in " << names.join(" | ").toStdString();
    for (const QString& name : c.excluded) EXPECT_FALSE(names.contains(name)) << name.toStdString();
}

// The end of the text decides how its last number is read. "zenitar f/2" may go on to 2.8, so both
// 2/50 and 2.8/16 are offered; "zenitar f/2 " with a blank has finished the number, and 2.8/16
// drops out. In the same way "f/" and "58m" are taken as unfinished and don't rule out the lens.
INSTANTIATE_TEST_SUITE_P(
    Table, OfferTest,
    testing::Values(
        OfferCase{"words_as_typed",
                  "helios 44",
                  {"Helios-44 58mm 1:2", "MC Helios-44M-4 58mm 1:2"},
                  {"Helios-40 85mm f/1.5"}},
        OfferCase{"capitals_hyphens_and_f_for_ratio",
                  "HELIOS-44 58MM F/2",
                  {"Helios-44 58mm 1:2", "MC Helios-44M-4 58mm 1:2"},
                  {"Helios-40 85mm f/1.5"}},
        OfferCase{"focal_and_f_number_for_zeiss_style",
                  "zenitar 50mm f/2",
                  {"MC Zenitar 2/50"},
                  {"MC Zenitar 2.8/16", "Zenitar MC 16mm f/2.8"}},
        OfferCase{"zeiss_style_for_f_number_and_focal",
                  "helios 2/58",
                  {"Helios-44 58mm 1:2"},
                  {"Helios-40 85mm f/1.5"}},
        OfferCase{"ratio_for_two_spellings",
                  "zenitar 1:2.8 ",
                  {"MC Zenitar 2.8/16", "Zenitar MC 16mm f/2.8"},
                  {"MC Zenitar 2/50"}},
        OfferCase{"a_finished_number_is_whole",
                  "zenitar f/2 ",
                  {"MC Zenitar 2/50"},
                  {"MC Zenitar 2.8/16"}},
        OfferCase{"the_last_number_is_still_typed",
                  "zenitar f/2",
                  {"MC Zenitar 2/50", "MC Zenitar 2.8/16"},
                  {}},
        OfferCase{"an_aperture_being_typed", "helios 44 f/", {"Helios-44 58mm 1:2"}, {}},
        OfferCase{"a_focal_unit_being_typed", "helios 58m", {"Helios-44 58mm 1:2"}, {}},
        OfferCase{"a_word_being_typed", "heli", {"Helios-44 58mm 1:2", "Helios-40 85mm f/1.5"}, {}},
        OfferCase{"the_maker_counts_as_a_word", "kmz helios 44", {"Helios-44 58mm 1:2"}, {}},
        OfferCase{"unknown_word", "helios 44 xyzzy", {}, {}, true},
        OfferCase{"unknown_number", "helios 99", {}, {}, true},
        OfferCase{"wrong_focal_length", "zenitar 85mm", {}, {}, true},
        OfferCase{"blank", "   ", {}, {}, true},
        OfferCase{"separators_only", " - / ", {}, {}, true}),
    [](const testing::TestParamInfo<OfferCase>& info) { return std::string(info.param.label); });

TEST(RealLensfun, TheClosestNameComesFirst) {
    const QStringList names = offered("helios 44");
    // Two names at least, or being first would prove nothing; it also guards the index below.
    ASSERT_GE(names.size(), 2);
    EXPECT_EQ(names[0], "Helios-44 58mm 1:2");
}

TEST(RealLensfun, AtMostTenNamesEachFittingTheDescription) {
    const QList<KnownLens>& lenses = realDatabase().lenses().lenses();
    // The first word of a long name would offer it, were it not for its length.
    const auto longOne = std::find_if(lenses.begin(), lenses.end(), [](const KnownLens& lens) {
        return lens.name.toUtf8().size() > kDescriptionBytes;
    });
    ASSERT_NE(longOne, lenses.end());
    // Dropping the last word leaves a text that still fits the long name. If the name has no
    // blank, lastIndexOf() gives -1 and left() then returns the whole name, which fits as well.
    const QString typed = longOne->name.left(longOne->name.lastIndexOf(' '));
    const QStringList names = offered(typed);
    EXPECT_FALSE(names.contains(longOne->name));
    for (const QString& name : names) EXPECT_LE(name.toUtf8().size(), kDescriptionBytes);

    // A maker with far more lenses than rows, so the list must come out exactly full.
    const QStringList many = offered("canon");
    EXPECT_EQ(many.size(), LensSuggestions::maxRows);
}

struct RecogniseCase {
    const char* label;
    QString description;
    // Without a value the case expects no recognition, and the name beside it is not looked at.
    std::optional<QString> maker;  // none: not recognised
    QString name;
};

void PrintTo(const RecogniseCase& c, std::ostream* os) { *os << c.label; }

class RecogniseTest : public testing::TestWithParam<RecogniseCase> {};

TEST_P(RecogniseTest, AsLensfunsOwnLookupFindsIt) {
    const RecogniseCase& c = GetParam();
    const std::optional<KnownLens> lens = realDatabase().recognise(c.description);
    // Both must agree on whether there is a lens. Stopping here on a mismatch keeps the lines
    // below from reading an empty optional.
    ASSERT_EQ(lens.has_value(), c.maker.has_value())
        << (lens ? lens->maker + " " + lens->name : QString()).toStdString();
    if (!lens) return;
    EXPECT_EQ(lens->maker, *c.maker);
    EXPECT_EQ(lens->name, c.name);
}

// Recognition is stricter than the suggestions. "zenitar 50mm f/2" is enough for MC Zenitar 2/50
// to be offered, yet the same words are not recognised as that lens; case and outer blanks are
// what may differ.
INSTANTIATE_TEST_SUITE_P(
    Table, RecogniseTest,
    testing::Values(
        RecogniseCase{"its_own_name", "Helios-44 58mm 1:2", "KMZ", "Helios-44 58mm 1:2"},
        RecogniseCase{"zeiss_style_name", "MC Zenitar 2/50", "KMZ", "MC Zenitar 2/50"},
        RecogniseCase{"case_and_blanks_do_not_matter", "  mc zenitar 2/50 ", "KMZ",
                      "MC Zenitar 2/50"},
        RecogniseCase{"f_number_spelt_otherwise", "Helios 44 58mm f/2", std::nullopt, {}},
        RecogniseCase{"a_word_more", "Helios-44-2 58mm f/2", std::nullopt, {}},
        RecogniseCase{"focal_length_spelt_otherwise", "Zenitar 50mm f/2", std::nullopt, {}},
        RecogniseCase{"unknown", "Obiettivo di casa 50mm", std::nullopt, {}},
        RecogniseCase{"empty", "", std::nullopt, {}},
        RecogniseCase{"blank", "   ", std::nullopt, {}}),
    [](const testing::TestParamInfo<RecogniseCase>& info) {
        return std::string(info.param.label);
    });

// Ties the two lookups together: a chosen suggestion ends up as the description, so the name must
// lead back to the same maker and lens, not to a similar one.
TEST(RealLensfun, EveryNameOfferedForHeliosIsRecognisedAsItself) {
    const KnownLensIndex& index = realDatabase().lenses();
    const QList<int> found = index.matching("helios", LensSuggestions::maxRows, kDescriptionBytes);
    ASSERT_FALSE(found.isEmpty());
    for (int i : found) {
        const KnownLens& lens = index.lenses()[i];
        const std::optional<KnownLens> recognised = realDatabase().recognise(lens.name);
        ASSERT_TRUE(recognised.has_value()) << lens.name.toStdString();
        EXPECT_EQ(recognised->maker, lens.maker);
        EXPECT_EQ(recognised->name, lens.name);
    }
}

// ---- Without a database ----

TEST(MissingLensfun, AnEmptyFolderHoldsNoDatabase) {
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    LensfunDatabase database(empty.path());
    // Attached before load(), as a spy counts just the signals sent after it was made.
    QSignalSpy ready(&database, &LensfunDatabase::ready);
    EXPECT_FALSE(database.isReady());
    database.load();
    ASSERT_TRUE(testsupport::waitUntil([&] { return database.isReady(); }));
    // The signal means that loading has ended, not that it found anything: it comes once here too,
    // and found() tells the difference.
    EXPECT_EQ(ready.count(), 1);
    EXPECT_FALSE(database.found());
    EXPECT_TRUE(database.lenses().lenses().isEmpty());
    EXPECT_TRUE(database.lenses().matching("helios", 10, kDescriptionBytes).isEmpty());
    EXPECT_FALSE(database.recognise("Helios-44 58mm 1:2").has_value());
}

TEST(MissingLensfun, ALookupBeforeTheLoadWaitsForIt) {
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    LensfunDatabase database(empty.path());
    QSignalSpy ready(&database, &LensfunDatabase::ready);
    // No load() comes before this. The call returns with the database ready, so a missing answer
    // means that nothing was found and not that it was asked too early.
    EXPECT_FALSE(database.recognise("Helios-44 58mm 1:2").has_value());
    EXPECT_TRUE(database.isReady());
    EXPECT_EQ(ready.count(), 1);
    EXPECT_FALSE(database.found());
}

// ---- The editor's parts: a catalogue with its entries, the suggestions and the line ----

struct Editor {
    // The body runs after all members are built, so the catalogue is read with the suggestions and
    // the recognition already attached to the list. They have to follow the load as they would any
    // later change.
    explicit Editor(LensfunDatabase& lenses, const QByteArray& lines = {}) : lenses(lenses) {
        testsupport::writeCatalogue(dir.path() + "/", lines);
        lenscatalogue::loadAtStart(*list, dir.path() + "/");
    }
    // The entry holds the text being typed, while stored() reads the record's field. The two can
    // differ until the entry is committed.
    EntryBinding& entry(lenscatalogue::Field field) { return source.entryOf(field); }
    QString stored(lenscatalogue::Field field) const {
        return list->asString(lenscatalogue::fieldName(field));
    }

    QTemporaryDir dir;
    // Held by reference, so the database must outlive the editor: tests declare it first.
    LensfunDatabase& lenses;
    // Member order matters: source, suggestions and recognition take a reference to the list, so
    // it must be built before them and destroyed after them.
    std::unique_ptr<CsvDataset> list = lenscatalogue::makeList();
    LensDataSource source{*list};
    LensSuggestions suggestions{lenses, source};
    LensRecognition recognition{*list, lenses};
};

QStringList rowsShown(const LensSuggestions& suggestions) {
    QStringList rows;
    for (int row = 0; row < suggestions.rowCount(); ++row)
        rows << suggestions.data(suggestions.index(row)).toString();
    return rows;
}

TEST(LensSuggestionsTest, RowsShowMakerAndNameAndChoosingFillsTheEmptyEntries) {
    Editor editor(realDatabase());
    editor.list->append();
    editor.entry(lenscatalogue::Lens).edited("helios 44");
    // The suggestions are told of the typing separately; editing the entry above doesn't stand in
    // for this call.
    editor.suggestions.typed("helios 44");
    const QStringList rows = rowsShown(editor.suggestions);
    ASSERT_GE(rows.size(), 2);
    EXPECT_EQ(rows[0], QString::fromUtf8("KMZ \u2014 Helios-44 58mm 1:2"));
    // The row shows the maker for the reader, but this role gives the bare name, which is what
    // goes into the description.
    EXPECT_EQ(editor.suggestions.data(editor.suggestions.index(0), LensSuggestions::NameRole),
              "Helios-44 58mm 1:2");

    QSignalSpy shown(&editor.entry(lenscatalogue::Lens), &EntryBinding::textChanged);
    // Typed before the choice, so that the choice meets an entry that is already filled and has to
    // leave it alone.
    editor.entry(lenscatalogue::Focal35).edited("87");
    editor.suggestions.choose(0);
    EXPECT_GE(shown.count(), 1);
    EXPECT_EQ(editor.entry(lenscatalogue::Lens).text(), "Helios-44 58mm 1:2");
    EXPECT_EQ(editor.stored(lenscatalogue::Lens), "Helios-44 58mm 1:2");
    // Focal length and aperture come from the lens chosen, and are in the record without a commit
    // by the test.
    EXPECT_EQ(editor.stored(lenscatalogue::Focal), "58");
    EXPECT_EQ(editor.stored(lenscatalogue::MaxAperture), "2");
    EXPECT_EQ(editor.entry(lenscatalogue::Focal35).text(), "87");  // not the suggestion's
    EXPECT_EQ(editor.suggestions.rowCount(), 0);
    EXPECT_EQ(editor.recognition.caption(), "lensfun: KMZ Helios-44 58mm 1:2");
}

TEST(LensSuggestionsTest, ValuesTypedAlreadyStayAndAZoomFillsNeither) {
    Editor editor(realDatabase());
    editor.list->append();
    editor.entry(lenscatalogue::Focal).edited("57");
    editor.suggestions.typed("helios 44");
    ASSERT_GE(editor.suggestions.rowCount(), 1);
    editor.suggestions.choose(0);
    // Each entry is judged by itself: the 57 typed stays although the lens has 58, while the empty
    // aperture is still filled.
    EXPECT_EQ(editor.entry(lenscatalogue::Focal).text(), "57");
    EXPECT_EQ(editor.stored(lenscatalogue::MaxAperture), "2");

    // Drops the first record, so the zoom is chosen with its entries empty again.
    editor.list->cancel();
    editor.list->append();
    editor.suggestions.typed("variozenitar");
    ASSERT_GE(editor.suggestions.rowCount(), 1);
    const KnownLens zoom = editor.suggestions.lens(0);
    // Makes sure the lens really has a range; with a single focal length the checks below would
    // test the wrong case.
    ASSERT_LT(zoom.minFocal, zoom.maxFocal) << zoom.name.toStdString();
    editor.suggestions.choose(0);
    EXPECT_EQ(editor.stored(lenscatalogue::Lens), zoom.name);
    EXPECT_EQ(editor.stored(lenscatalogue::Focal), "");
    EXPECT_EQ(editor.stored(lenscatalogue::MaxAperture), "");
}

TEST(LensRecognitionTest, TheLineFollowsTheCurrentLens) {
    Editor editor(realDatabase(),
                  "Helios-44 58mm 1:2,2,2,58,87,1\nHelios 44-2 58mm f/2,2,2,58,87,2\n");
    ASSERT_EQ(editor.list->recordCount(), 2);
    // Made after the editor has loaded, so the count starts with the moves below.
    QSignalSpy changed(&editor.recognition, &LensRecognition::captionChanged);
    EXPECT_EQ(editor.recognition.caption(), LensRecognition::notRecognised);  // the last is current
    editor.list->moveTo(0);
    EXPECT_EQ(editor.recognition.caption(), "lensfun: KMZ Helios-44 58mm 1:2");
    editor.list->moveTo(1);
    EXPECT_EQ(editor.recognition.caption(), LensRecognition::notRecognised);
    // One for each move, since each changed the text; reading the caption adds none.
    EXPECT_EQ(changed.count(), 2);
    // A changed description tells once it is in the record.
    editor.list->edit();
    // This changes the entry's text but not the record, so the caption still speaks of the old
    // description until commit() writes it.
    editor.entry(lenscatalogue::Lens).edited("MC Zenitar 2/50");
    EXPECT_EQ(editor.recognition.caption(), LensRecognition::notRecognised);
    editor.entry(lenscatalogue::Lens).commit();
    EXPECT_EQ(editor.recognition.caption(), "lensfun: KMZ MC Zenitar 2/50");
}

TEST(LensRecognitionTest, EmptyWhileLoadingThenNoDatabaseWithoutOne) {
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    LensfunDatabase missing(empty.path());
    // The test never calls load() itself: using the editor is what sets it going, and the wait
    // below relies on that.
    Editor editor(missing, "Helios-44 58mm 1:2,2,2,58,87,1\n");
    EXPECT_EQ(editor.recognition.caption(), "");
    ASSERT_TRUE(testsupport::waitUntil([&] { return missing.isReady(); }));
    // Differs from notRecognised, although the same description would get no lens either way: the
    // user learns that the database is absent, not that the lens is unknown.
    EXPECT_EQ(editor.recognition.caption(), LensRecognition::noDatabase);
    editor.list->append();
    editor.suggestions.typed("helios 44");
    EXPECT_EQ(editor.suggestions.rowCount(), 0);
}

}  // namespace
