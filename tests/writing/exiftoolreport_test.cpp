/*
 * Feeds literal exiftool output through two steps and checks each: ExiftoolReport::parse sorts raw
 * bytes into reasons per path, summary counts and leftover lines, and judgeExiftoolRun turns a
 * finished run into one verdict per photo. Both tests are tables whose rows hold input and
 * expected result. Parse rows share one path list, since a line is tied only to a path the parser
 * was given; judge rows bring their own paths, a ToolOutcome built by small helpers, and sometimes
 * the bytes of an error list.
 */
#include <optional>
#include <ostream>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "support/qstringprint.h"
#include "writing/exiftoolreport.h"

namespace {

// Every parse row is read against these four paths. The third is also the tail of the second, so a
// line ending in "/f/b - c.jpg" could be matched to either. Rows that mention "44-2" rely on its
// absence here.
const QStringList kPaths{"/f/a.jpg", "/f/b - c.jpg", "c.jpg", "/f/città.jpg"};

// Rows are filled by position, and three neighbouring fields share the type std::optional<int>, so
// swapping updated, unchanged and failed would still compile and quietly change what a row
// expects.
struct ParseCase {
    const char* label;
    // Bytes rather than text, as a process delivers them: decoding the accented path and coping
    // with "\r\n" are left to the parser.
    QByteArray output;
    QList<std::pair<QString, QString>> errors;  // path, reason
    // An empty optional stands for a summary line that did not appear. "0 image files updated"
    // must give 0 instead, and the comparison in the test tells the two apart.
    std::optional<int> updated;
    std::optional<int> unchanged;
    std::optional<int> failed;
    // Lines tied to no given path, in output order and with their "Error: " or "Warning: " prefix
    // kept. Headers of given paths are absent here, while the one for "44-2" stays.
    QStringList otherLines;
    // Last and defaulted, so rows without warnings can end at otherLines. A field added before it
    // would shift the positional initialisers.
    QList<std::pair<QString, QString>> warnings = {};  // path, reason
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParseCase; without it a failure would dump the struct's bytes instead of the label.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.label; }

class ParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, ReadsErrorLinesAndSummary) {
    const ParseCase& c = GetParam();
    const ExiftoolReport report = ExiftoolReport::parse(c.output, kPaths);
    EXPECT_EQ(report.errors.size(), c.errors.size());
    for (const auto& [path, reason] : c.errors) {
        // Stops the row, because value() on a missing key yields an empty QString, which would
        // look like a wrong reason rather than a line tied to no path.
        ASSERT_TRUE(report.errors.contains(path)) << path.toStdString();
        EXPECT_EQ(report.errors.value(path), reason) << path.toStdString();
    }
    EXPECT_EQ(report.updated, c.updated);
    EXPECT_EQ(report.unchanged, c.unchanged);
    EXPECT_EQ(report.failed, c.failed);
    EXPECT_EQ(report.otherLines, c.otherLines);
    // The size check catches surplus warnings. Missing ones need no contains() check: the table's
    // expected reasons are not empty, so the empty QString from value() fails the comparison.
    EXPECT_EQ(report.warnings.size(), c.warnings.size());
    for (const auto& [path, reason] : c.warnings)
        EXPECT_EQ(report.warnings.value(path), reason) << path.toStdString();
}

// A dash alone does not settle where a reason ends. In "Bad IFD - offset 12 - /f/a.jpg" the given
// path at the end fixes the split and leaves "Bad IFD - offset 12"; "/f/a.jpg.bak" ends in no
// given path, so its line goes to otherLines. For a line naming no path the last "========" header
// decides, which puts "Sub-directory too short" on the accented photo. Labels become test names,
// so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseTest,
    testing::Values(
        ParseCase{"all_updated", "    4 image files updated\n", {}, 4, {}, {}, {}},
        ParseCase{"errors_then_summary",
                  "Error: File not found - /f/a.jpg\n"
                  "Error: Not a valid JPG (looks more like a TXT) - /f/città.jpg\n"
                  "    2 image files updated\n"
                  "    2 files weren't updated due to errors\n",
                  {{"/f/a.jpg", "File not found"},
                   {"/f/città.jpg", "Not a valid JPG (looks more like a TXT)"}},
                  2,
                  {},
                  2,
                  {}},
        // The name holds " - " and another path is its tail: the longest path wins.
        ParseCase{"separator_inside_name",
                  "Error: Format error in file - /f/b - c.jpg\n",
                  {{"/f/b - c.jpg", "Format error in file"}},
                  {},
                  {},
                  {},
                  {}},
        ParseCase{"separator_inside_reason",
                  "Error: Bad IFD - offset 12 - /f/a.jpg\n",
                  {{"/f/a.jpg", "Bad IFD - offset 12"}},
                  {},
                  {},
                  {},
                  {}},
        ParseCase{"first_reason_kept",
                  "Error: First - /f/a.jpg\nError: Second - /f/a.jpg\n",
                  {{"/f/a.jpg", "First"}},
                  {},
                  {},
                  {},
                  {}},
        ParseCase{"error_naming_no_given_file",
                  "Error: File not found - 44-2\n    0 image files updated\n",
                  {},
                  0,
                  {},
                  {},
                  {"Error: File not found - 44-2"}},
        ParseCase{"path_only_as_prefix_of_line",
                  "Error: File not found - /f/a.jpg.bak\n",
                  {},
                  {},
                  {},
                  {},
                  {"Error: File not found - /f/a.jpg.bak"}},
        ParseCase{"warnings_and_nothing_to_do",
                  "Warning: Not a floating point number for ExifIFD:FNumber\nNothing to do.\n",
                  {},
                  {},
                  {},
                  {},
                  {"Warning: Not a floating point number for ExifIFD:FNumber", "Nothing to do."}},
        ParseCase{"unchanged_and_crlf",
                  "    0 image files updated\r\n    3 image files unchanged\r\n",
                  {},
                  0,
                  3,
                  {},
                  {}},
        ParseCase{"singular_forms",
                  "    1 image file updated\n    1 file weren't updated due to errors\n",
                  {},
                  1,
                  {},
                  1,
                  {}},
        // A file exiftool reads but cannot write: a warning names it, the summary counts it.
        ParseCase{"warning_naming_unchanged_file",
                  "Warning: Can't yet write SD9 or SD10 X3F images - /f/b - c.jpg\n"
                  "    2 image files updated\n    1 image files unchanged\n",
                  {},
                  2,
                  1,
                  {},
                  {},
                  {{"/f/b - c.jpg", "Can't yet write SD9 or SD10 X3F images"}}},
        ParseCase{"errors_and_warnings_mixed",
                  "Warning: Bad MakerNotes - offset 4 - /f/a.jpg\n"
                  "Error: File not found - c.jpg\n"
                  "Warning: [minor] Ignored empty rational value - /f/città.jpg\n"
                  "    2 image files updated\n    1 files weren't updated due to errors\n",
                  {{"c.jpg", "File not found"}},
                  2,
                  {},
                  1,
                  {},
                  {{"/f/a.jpg", "Bad MakerNotes - offset 4"},
                   {"/f/città.jpg", "[minor] Ignored empty rational value"}}},
        // Wordings of exiftool 12.57 that name the photo inside the line: a read-only photo, a
        // leftover temporary file; a line naming no file belongs to the file being handled.
        ParseCase{"path_inside_the_wording",
                  "======== /f/a.jpg [1/3]\n"
                  "Error opening /f/b - c.jpg for writing\n"
                  "======== c.jpg [2/3]\n"
                  "Error: Temporary file already exists: /f/città.jpg_exiftool_tmp\n"
                  "======== /f/città.jpg [3/3]\n"
                  "Warning: Sub-directory too short\n"
                  "======== 44-2 [4/4]\n"
                  "Error: Can't read - 44-2\n",
                  {{"/f/b - c.jpg", "Error opening /f/b - c.jpg for writing"},
                   {"/f/città.jpg", "Temporary file already exists: /f/città.jpg_exiftool_tmp"}},
                  {},
                  {},
                  {},
                  {"======== 44-2 [4/4]", "Error: Can't read - 44-2"},
                  {{"/f/città.jpg", "Sub-directory too short"}}},
        ParseCase{"empty", "", {}, {}, {}, {}, {}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.label); });

// Entry i of expectedReasons belongs to entry i of paths, and the verdicts are matched by the same
// index.
struct JudgeCase {
    const char* label;
    ToolOutcome outcome;
    QStringList paths;
    // Per path: empty when written, else a text the reason must contain.
    QStringList expectedReasons;
    // What "-efile3" left in its list; none when no list was read.
    std::optional<QByteArray> errorList = std::nullopt;
};

void PrintTo(const JudgeCase& c, std::ostream* os) { *os << c.label; }

ToolOutcome ended(int exitCode, const QByteArray& output) {
    ToolOutcome outcome;
    outcome.exitCode = exitCode;
    outcome.output = output;
    // Equal sizes mean that nothing was dropped. A total above the kept size tells the judge that
    // the summary or the end of the last line may be lost.
    outcome.outputBytes = output.size();
    return outcome;
}

// The flag outranks the output: after "2 image files updated" for two photos both must still count
// as unwritten. A reason that an Error line gives for one photo is kept, though.
ToolOutcome crashed(const QByteArray& output) {
    ToolOutcome outcome = ended(-1, output);
    outcome.crashed = true;
    return outcome;
}

// Carries both flags and no output. The table expects the same "interrotto" wording as for a
// crash, even when an empty error list comes with it.
ToolOutcome cancelled() {
    ToolOutcome outcome = crashed("");
    outcome.cancelled = true;
    return outcome;
}

// Output of which only the head was kept.
ToolOutcome cut(int exitCode, const QByteArray& head, qint64 totalBytes) {
    ToolOutcome outcome = ended(exitCode, head);
    // Must follow ended, which records the head's own length as the total. With the 33-byte head
    // of "cut_before_summary_with_failure" and 1 << 23, the outcome claims 8388608 bytes, of which
    // 33 are kept.
    outcome.outputBytes = totalBytes;
    return outcome;
}

class JudgeTest : public testing::TestWithParam<JudgeCase> {};

TEST_P(JudgeTest, APhotoIsWrittenOnlyWhenExiftoolSaysSo) {
    const JudgeCase& c = GetParam();
    // Guards the table itself: a row with fewer reasons than paths would make the loop index past
    // the end of expectedReasons.
    ASSERT_EQ(c.paths.size(), c.expectedReasons.size());
    // An empty list is not the same as none: it names no photo as unwritten, so a full count of 2
    // passes both photos, yet it does not excuse an exit code of 1.
    const QList<PhotoVerdict> verdicts = judgeExiftoolRun(c.paths, c.outcome, c.errorList);
    ASSERT_EQ(verdicts.size(), c.paths.size());
    for (qsizetype i = 0; i < c.paths.size(); ++i) {
        SCOPED_TRACE(c.paths[i].toStdString());
        if (c.expectedReasons[i].isEmpty()) {
            EXPECT_TRUE(verdicts[i].written) << verdicts[i].reason.toStdString();
            EXPECT_TRUE(verdicts[i].reason.isEmpty());
        } else {
            EXPECT_FALSE(verdicts[i].written);
            // A fragment is enough, so the wording around it may change. An empty fragment would
            // match any reason, hence the separate branch for written photos.
            EXPECT_TRUE(verdicts[i].reason.contains(c.expectedReasons[i]))
                << verdicts[i].reason.toStdString();
        }
    }
}

// Counts are weighed against names. With three photos, "1 updated, 2 unchanged" and a list naming
// only the first, that one is "invariata"; the other two cannot both be written when exiftool
// counts one, so both are uncertain. When the list names two of three and one is counted as
// updated, the sums agree and the third is written. If a run ends by itself without a summary, the
// exit code decides: 0 passes the photo, 2 gives "codice 2".
INSTANTIATE_TEST_SUITE_P(
    Table, JudgeTest,
    testing::Values(
        JudgeCase{"all_written",
                  ended(0, "    2 image files updated\n"),
                  {"/f/a.jpg", "/f/b.jpg"},
                  {"", ""}},
        JudgeCase{"one_failed",
                  ended(1,
                        "Error: File not found - /f/b.jpg\n    1 image files updated\n"
                        "    1 files weren't updated due to errors\n"),
                  {"/f/a.jpg", "/f/b.jpg"},
                  {"", "File not found"}},
        JudgeCase{"failure_naming_no_file",
                  ended(1,
                        "Warning: Not a floating point number for ExifIFD:FNumber\n"
                        "Nothing to do.\n"),
                  {"/f/a.jpg", "/f/b.jpg"},
                  {"Nothing to do.", "codice 1"}},
        JudgeCase{"failure_without_output", ended(2, ""), {"/f/a.jpg"}, {"codice 2"}},
        JudgeCase{"crash_keeps_named_reasons",
                  crashed("Error: File not found - /f/a.jpg\n"),
                  {"/f/a.jpg", "/f/b.jpg"},
                  {"File not found", "interrotto"}},
        JudgeCase{"crash_after_full_summary",
                  crashed("    2 image files updated\n"),
                  {"/f/a.jpg", "/f/b.jpg"},
                  {"interrotto", "interrotto"}},
        JudgeCase{"cancelled", cancelled(), {"/f/a.jpg"}, {"interrotto"}},
        // Without a list, counts that name no file say so rather than blame a reason on each.
        JudgeCase{"unchanged_unnamed",
                  ended(0, "    1 image files updated\n    1 image files unchanged\n"),
                  {"/f/a.jpg", "/f/b.jpg"},
                  {"esito incerto: exiftool conta 1 foto aggiornate su 2",
                   "esito incerto: exiftool conta 1 foto aggiornate su 2"}},
        JudgeCase{"summary_short_of_unnamed",
                  ended(0, "    1 image files updated\n"),
                  {"/f/a.jpg", "/f/b.jpg"},
                  {"esito incerto", "esito incerto"}},
        // The camera-file case: one file read but not writable among written ones.
        JudgeCase{"listed_unchanged_with_its_warning",
                  ended(0,
                        "Warning: Can't yet write SD9 or SD10 X3F images - /f/x - y.X3F\n"
                        "    2 image files updated\n    1 image files unchanged\n"),
                  {"/f/a.jpg", "/f/x - y.X3F", "/f/b.jpg"},
                  {"", "Can't yet write SD9 or SD10 X3F images", ""},
                  QByteArray("/f/x - y.X3F\n")},
        JudgeCase{"listed_error_and_unchanged",
                  ended(1,
                        "Error: File not found - /f/a.jpg\n"
                        "    1 image files updated\n    1 image files unchanged\n"
                        "    1 files weren't updated due to errors\n"),
                  {"/f/a.jpg", "/f/b.jpg", "/f/c.jpg"},
                  {"File not found", "invariata", ""},
                  QByteArray("/f/a.jpg\n/f/b.jpg\n")},
        // exiftool's own words reach the listed photos, not "lasciata invariata".
        JudgeCase{"listed_with_wording_naming_the_photo",
                  ended(1,
                        "======== /f/a.jpg [1/3]\nError opening /f/a.jpg for writing\n"
                        "======== /f/b.jpg [2/3]\n"
                        "Error: Temporary file already exists: /f/b.jpg_exiftool_tmp\n"
                        "======== /f/c.jpg [3/3]\n    1 image files updated\n"
                        "    2 files weren't updated due to errors\n"),
                  {"/f/a.jpg", "/f/b.jpg", "/f/c.jpg"},
                  {"Error opening /f/a.jpg for writing",
                   "Temporary file already exists: /f/b.jpg_exiftool_tmp", ""},
                  QByteArray("/f/a.jpg\n/f/b.jpg\n")},
        // A breakdown on one file, no summary: every photo of the run gets the exit code and
        // exiftool's line.
        JudgeCase{"breakdown_after_a_header",
                  ended(2, "======== /f/a.jpg [1/2]\nError: broken down\n"),
                  {"/f/a.jpg", "/f/b.jpg"},
                  {"codice 2: broken down", "codice 2: broken down"}},
        JudgeCase{"empty_list_and_full_count",
                  ended(0, "    2 image files updated\n"),
                  {"/f/a.jpg", "/f/b.jpg"},
                  {"", ""},
                  QByteArray()},
        // A name that holds a line break is found whole, and the part after the break is not
        // taken for another name.
        JudgeCase{"listed_name_with_line_break",
                  ended(0, "    1 image files updated\n    1 image files unchanged\n"),
                  {"/f/a\nb.jpg", "/f/b.jpg"},
                  {"invariata", ""},
                  QByteArray("/f/a\nb.jpg\n")},
        // The list names fewer files than the counts leave unwritten: the unnamed ones are
        // uncertain, and the reason says exiftool's count and names disagree.
        JudgeCase{"counts_disagree_with_list",
                  ended(0, "    1 image files updated\n    2 image files unchanged\n"),
                  {"/f/a.jpg", "/f/b.jpg", "/f/c.jpg"},
                  {"invariata", "esito incerto", "esito incerto"},
                  QByteArray("/f/a.jpg\n")},
        JudgeCase{
            "list_ignored_when_cancelled", cancelled(), {"/f/a.jpg"}, {"interrotto"}, QByteArray()},
        JudgeCase{"failure_with_empty_list",
                  ended(1, "Nothing to do.\n"),
                  {"/f/a.jpg"},
                  {"codice 1"},
                  QByteArray()},
        JudgeCase{"success_without_summary", ended(0, ""), {"/f/a.jpg"}, {""}},
        // The summary sat in the part of the output that was dropped.
        JudgeCase{"cut_before_summary_with_failure",
                  cut(1, "Error: File not found - /f/a.jpg\n", 1 << 23),
                  {"/f/a.jpg", "/f/b.jpg"},
                  {"File not found", "confermato"}},
        // A line cut inside its path must not be taken for an error about a shorter path.
        JudgeCase{"cut_inside_a_path",
                  cut(1, "Error: Not a valid JPG - /f/a.jpg", 1 << 23),
                  {"/f/a.jpg", "/f/a.jpg.jpg"},
                  {"codice 1", "codice 1"}},
        JudgeCase{"cut_with_success", cut(0, "Error: x - /f/q\n", 1 << 23), {"/f/a.jpg"}, {""}}),
    [](const testing::TestParamInfo<JudgeCase>& info) { return std::string(info.param.label); });

}  // namespace
