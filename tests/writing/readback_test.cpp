// Reading photos back after an abnormal exiftool end: the expected values, the parser, the judge.

#include <ostream>

#include <QJsonArray>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "metadata/updaterequest.h"
#include "support/qstringprint.h"
#include "writing/readback.h"

namespace {

// Takes the expected values from the very options the writing run gets, so the two cannot drift
// apart. An assignment with nothing after "=" stays in the list, with an empty value that stands
// for a deletion.
TEST(Readback, ExpectedTagsAreTheAssignmentsButMakerNotes) {
    UpdateRequest request;
    // Filled by position. The first string ends up in both Lens and LensModel, and the empty last
    // one becomes "FocalLengthIn35mmFormat=".
    request.lens = {"Helios 44-2", "2,8", "2", "58", ""};
    request.lensMake = "KMZ";
    request.author = request.rights = true;
    request.authorName = "Anna";
    const QList<ExpectedTag> expected =
        expectedTags(updateOptions(request) + QStringList{"-Keywords="});
    // Joined into strings so that one comparison covers names, values and order. "2,8" keeps its
    // comma here; matching it with 2.8 is left to judgeReadback.
    QStringList pairs;
    for (const ExpectedTag& tag : expected) pairs << tag.tag + "=" + tag.value;
    EXPECT_EQ(pairs, (QStringList{"Lens=Helios 44-2", "LensModel=Helios 44-2", "Fnumber=2,8",
                                  "MaxApertureValue=2", "FocalLength=58",
                                  "FocalLengthIn35mmFormat=", "LensMake=KMZ", "XMP-dc:Creator=Anna",
                                  "Artist=Anna", "XMP-dc:rights=All rights reserved.",
                                  "XMP-xmpRights:UsageTerms=No reproduction rights are granted "
                                  "without the express written permission of Anna.",
                                  "XMP-xmpRights:Marked=true", "Keywords="}));
    // The file name starts with a dash and would be taken for an option, so "--" must stand
    // directly before the files.
    const QStringList arguments = readbackArguments(expected, {"/f/-a.jpg"});
    EXPECT_EQ(arguments.mid(arguments.size() - 2), (QStringList{"--", "/f/-a.jpg"}));
    EXPECT_TRUE(arguments.contains("-XMP-dc:Creator"));
    EXPECT_TRUE(arguments.contains("-validate"));
}

// Standard error may cut into a line of the JSON when both are read together.
TEST(Readback, ParsesEveryCopyAndSurvivesAnErrorLineInsideTheJson) {
    // The error line splits "Unknown:Lens" from its value. Once the text from "Error:" through the
    // line break is taken out, the pair reads "Unknown:Lens": "Old" again and the JSON is whole.
    const QByteArray output =
        "[{\n  \"SourceFile\": \"/f/a.jpg\",\n  \"Unknown:Validate\": \"0 2 0\",\n"
        "  \"Unknown:Warning\": \"Missing required JPEG ExifIFD tag\",\n"
        "  \"Copy1:Warning\": \"JPEG format error\",\n  \"Unknown:FileType\": \"JPEG\",\n"
        "  \"Unknown:Lens\"Error: File not found - /f/gone.jpg\n: \"Old\",\n"
        "  \"Copy1:Lens\": \"New\",\n  \"Unknown:FNumber\": 2.8\n},\n"
        "{\n  \"SourceFile\": \"/f/b.jpg\",\n  \"Unknown:Error\": \"File is empty\"\n}]\n";
    const QHash<QString, FileReading> readings =
        parseReadback(output, {"/f/a.jpg", "/f/gone.jpg", "/f/b.jpg"});
    ASSERT_EQ(readings.size(), 2);
    // On a const QHash, operator[] returns a copy and inserts nothing; the const reference keeps
    // that copy alive. A missing path would give a default reading, so the size is asserted first.
    const FileReading& a = readings["/f/a.jpg"];
    EXPECT_EQ(a.fileType, "JPEG");
    // Copies in no particular order: any of them may hold the run's value.
    EXPECT_EQ(QSet<QString>(a.warnings.cbegin(), a.warnings.cend()),
              (QSet<QString>{"Missing required JPEG ExifIFD tag", "JPEG format error"}));
    // "Unknown:Lens" and "Copy1:Lens" meet under one key, lower-case and without the group, and
    // neither value replaces the other.
    ASSERT_EQ(a.values["lens"].size(), 2);
    EXPECT_TRUE(a.values["lens"].contains(QJsonValue("New")));
    // "JPEG format error" alone makes the file incomplete; the missing-tag warning beside it is
    // one that a whole file may carry too.
    EXPECT_FALSE(a.complete());
    EXPECT_EQ(readings["/f/b.jpg"].errors, QStringList{"File is empty"});
    EXPECT_FALSE(readings.contains("/f/gone.jpg"));
}

struct CompleteCase {
    const char* label;
    QString fileType;
    QStringList errors;
    QStringList warnings;
    bool complete;
};

void PrintTo(const CompleteCase& c, std::ostream* os) { *os << c.label; }

class CompleteTest : public testing::TestWithParam<CompleteCase> {};

// Sets no tag values, so completeness must follow from type, errors and warnings alone. An empty
// type fails even without any error or warning.
TEST_P(CompleteTest, AFileIsWholeOnlyWhenExiftoolReadItToItsEnd) {
    const CompleteCase& c = GetParam();
    FileReading reading;
    reading.fileType = c.fileType;
    reading.errors = c.errors;
    reading.warnings = c.warnings;
    EXPECT_EQ(reading.complete(), c.complete);
}

// The warnings are those exiftool 12.57 gives for whole and cut JPEG, TIFF and DNG files.
INSTANTIATE_TEST_SUITE_P(
    Table, CompleteTest,
    testing::Values(
        CompleteCase{"whole_with_harmless_warnings",
                     "JPEG",
                     {},
                     {"Missing required JPEG ExifIFD tag 0xa002 ExifImageWidth",
                      "File has wrong extension (should be DNG, not NEF)"},
                     true},
        CompleteCase{"jpeg_cut", "JPEG", {}, {"JPEG format error"}, false},
        CompleteCase{"tiff_strip_cut",
                     "TIFF",
                     {},
                     {"[minor] x", "IFD0:StripOffsets+StripByteCounts runs past end of file"},
                     false},
        CompleteCase{
            "strip_start_cut", "DNG", {}, {"IFD0:StripOffsets is past end of file"}, false},
        CompleteCase{"directory_cut", "TIFF", {}, {"Bad ExifIFD directory"}, false},
        CompleteCase{"unreadable", "", {"Error opening file"}, {}, false},
        CompleteCase{"bytes_not_recognised", "", {}, {}, false}),
    [](const testing::TestParamInfo<CompleteCase>& info) { return std::string(info.param.label); });

struct JudgeCase {
    const char* label;
    QList<ExpectedTag> expected;
    // A key may appear more than once, each time for another copy of the tag in the file.
    QList<std::pair<QString, QJsonValue>> read;  // lower-case key, value
    QString reason;                              // empty: written; else a part of the reason
};

void PrintTo(const JudgeCase& c, std::ostream* os) { *os << c.label; }

class JudgeReadbackTest : public testing::TestWithParam<JudgeCase> {};

TEST_P(JudgeReadbackTest, WrittenOnlyWhenEveryValueIsThere) {
    const JudgeCase& c = GetParam();
    FileReading reading;
    reading.fileType = "JPEG";
    // Appends instead of assigning, so "lens" given twice builds a list of two copies, "Old" and
    // "New". A QJsonArray goes in as one value.
    for (const auto& [key, value] : c.read) reading.values[key] << value;
    const PhotoVerdict verdict = judgeReadback(&reading, c.expected);
    EXPECT_EQ(verdict.written, c.reason.isEmpty()) << verdict.reason.toStdString();
    // An empty expected reason is contained in any text, so for written photos the check on
    // written carries the row.
    EXPECT_TRUE(verdict.reason.contains(c.reason)) << verdict.reason.toStdString();
    if (!c.reason.isEmpty()) {
        EXPECT_TRUE(verdict.reason.startsWith("exiftool si è interrotto in modo anomalo"));
    }
}

// Numeric tags are compared as numbers: "50mm" matches 50, "2,8" matches 2.8, and 2.79999 is near
// enough to 2.8. Lens is text, so "58" does not match "58 mm". A list of one name equals that
// name, but a second name left in it fails. For an empty expected value the key must be absent: no
// entry passes, 75 does not.
INSTANTIATE_TEST_SUITE_P(
    Table, JudgeReadbackTest,
    testing::Values(
        JudgeCase{"numbers_as_stored",
                  {{"FocalLength", "50mm"}, {"Fnumber", "2,8"}, {"MaxApertureValue", "2.8"}},
                  {{"focallength", 50}, {"fnumber", 2.8}, {"maxaperturevalue", 2.79999}},
                  ""},
        JudgeCase{"number_differs",
                  {{"FocalLength", "50"}},
                  {{"focallength", 35}},
                  "FocalLength vale 35, non 50"},
        JudgeCase{"text_and_flag_and_list",
                  {{"LensModel", "Helios 44"},
                   {"XMP-xmpRights:Marked", "true"},
                   {"XMP-dc:Creator", "Anna"}},
                  {{"lensmodel", "Helios 44"}, {"marked", true}, {"creator", QJsonArray{"Anna"}}},
                  ""},
        JudgeCase{"old_list_kept",
                  {{"XMP-dc:Creator", "Anna"}},
                  {{"creator", QJsonArray{"Anna", "Bruno"}}},
                  "Creator vale Anna, Bruno"},
        // The old value in one place, the new one in another: the run's value is there.
        JudgeCase{"one_copy_holds_it", {{"Lens", "New"}}, {{"lens", "Old"}, {"lens", "New"}}, ""},
        JudgeCase{
            "missing", {{"Lens", "New"}, {"Artist", "Anna"}}, {{"lens", "New"}}, "manca Artist"},
        JudgeCase{"deleted", {{"FocalLengthIn35mmFormat", ""}}, {}, ""},
        JudgeCase{"not_deleted",
                  {{"FocalLengthIn35mmFormat", ""}},
                  {{"focallengthin35mmformat", 75}},
                  "FocalLengthIn35mmFormat non è stato tolto"},
        JudgeCase{"text_is_not_a_number", {{"Lens", "58"}}, {{"lens", "58 mm"}}, "Lens vale"}),
    [](const testing::TestParamInfo<JudgeCase>& info) { return std::string(info.param.label); });

// A null pointer stands for a photo with no reading at all. A reading that holds only an error
// fails as well, and exiftool's own text must close the reason.
TEST(Readback, APhotoThatCannotBeReadIsNotWritten) {
    EXPECT_FALSE(judgeReadback(nullptr, {{"Lens", "x"}}).written);
    FileReading unreadable;
    unreadable.errors << "Error opening file";
    const PhotoVerdict verdict = judgeReadback(&unreadable, {{"Lens", "x"}});
    EXPECT_FALSE(verdict.written);
    EXPECT_TRUE(verdict.reason.endsWith("Error opening file")) << verdict.reason.toStdString();
}

}  // namespace
