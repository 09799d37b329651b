#include <unistd.h>

#include <ostream>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "support/qstringprint.h"
#include "writing/commandlinelimit.h"

namespace {

constexpr qsizetype kPointer = qsizetype(sizeof(char*));

const QString kProgram = "/stage/exiftool";
const QStringList kOptions{"-Lens=Helios 44-2", "-m", "-overwrite_original_in_place", "-P"};

QStringList numberedFiles(int count) {
    QStringList files;
    for (int i = 0; i < count; ++i)
        files << QStringLiteral("/foto/IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
    return files;
}

TEST(CommandLineBytes, CountsEveryStringWithItsZeroAndPointer) {
    // "/x" and its zero, "ab" and its zero, "è" (two bytes) and its zero, three pointers and the
    // closing null pointer.
    EXPECT_EQ(commandLineBytes("/x", {"ab", "è"}), 3 + 3 + 3 + 4 * kPointer);
    EXPECT_EQ(commandLineBytes("/x", {}), 3 + 2 * kPointer);
}

TEST(SystemCommandLineLimit, LeavesRoomForTheEnvironmentBelowTheSystemLimit) {
    const qsizetype limit = systemCommandLineLimit();
    EXPECT_GT(limit, 0);
    EXPECT_LT(limit, qsizetype(sysconf(_SC_ARG_MAX)));

    // The tool inherits the environment, which shares the system's limit with the arguments: a
    // large variable set now takes its bytes off the limit.
    const QByteArray large(64 * 1024, 'x');
    ASSERT_TRUE(qputenv("LENTARA_LARGE_VARIABLE", large));
    const qsizetype withLarge = systemCommandLineLimit();
    qunsetenv("LENTARA_LARGE_VARIABLE");
    EXPECT_LE(withLarge, limit - large.size());
}

TEST(SplitIntoRuns, NormalSizedUpdateIsOneRun) {
    const QStringList files = numberedFiles(500);
    const QList<QStringList> runs =
        splitIntoRuns(kProgram, kOptions, files, systemCommandLineLimit());
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0], files);
}

struct SplitCase {
    const char* label;
    int files;
    int filesThatFit;  // the limit leaves room for this many after the options
    QList<qsizetype> runSizes;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.label; }

class SplitIntoRunsTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitIntoRunsTest, RunsStayWithinTheLimitAndKeepTheOrder) {
    const SplitCase& c = GetParam();
    const QStringList files = numberedFiles(c.files);
    // Every numbered file has the same length, so the limit is exact.
    const qsizetype perFile = commandLineBytes("", {files.value(0)}) - commandLineBytes("", {});
    const qsizetype limit = commandLineBytes(kProgram, kOptions) + c.filesThatFit * perFile;

    const QList<QStringList> runs = splitIntoRuns(kProgram, kOptions, files, limit);
    QList<qsizetype> sizes;
    QStringList joined;
    for (const QStringList& run : runs) {
        sizes << run.size();
        joined += run;
        if (c.filesThatFit > 0) {
            EXPECT_LE(commandLineBytes(kProgram, kOptions + run), limit);
        }
    }
    EXPECT_EQ(sizes, c.runSizes);
    EXPECT_EQ(joined, files);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplitIntoRunsTest,
    testing::Values(SplitCase{"no_files", 0, 3, {}}, SplitCase{"fits_exactly", 3, 3, {3}},
                    SplitCase{"one_over", 4, 3, {3, 1}}, SplitCase{"several", 7, 2, {2, 2, 2, 1}},
                    // Options alone fill the limit: still one file per run, never an empty run.
                    SplitCase{"no_room_at_all", 3, 0, {1, 1, 1}}),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.label); });

TEST(SplitIntoRuns, CountsMultiByteNamesInBytes) {
    // Each name is 3 characters but 6 UTF-8 bytes: the room fits two names counted in characters
    // (2 * 12) but only one counted in bytes (2 * 15).
    const QStringList files{"èèè", "ààà"};
    const qsizetype limit = commandLineBytes(kProgram, kOptions) + 2 * (3 + 1 + kPointer) + 1;
    const QList<QStringList> runs = splitIntoRuns(kProgram, kOptions, files, limit);
    EXPECT_EQ(runs, (QList<QStringList>{{"èèè"}, {"ààà"}}));
}

struct ProcessSplitCase {
    const char* label;
    int photos;
    int cores;
    int perRunLimit;  // how many photos one command line holds
    QList<int> runSizes;
    int atOnce;
    QList<qint64> work = {};  // none: every photo alike
};

void PrintTo(const ProcessSplitCase& c, std::ostream* os) { *os << c.label; }

class SplitForProcessesTest : public testing::TestWithParam<ProcessSplitCase> {};

TEST_P(SplitForProcessesTest, SharesThePhotosOutInOrderWithinTheLimit) {
    const ProcessSplitCase& c = GetParam();
    const QStringList files = numberedFiles(c.photos);
    // Every name is as long, so the limit holds exactly perRunLimit of them.
    const qsizetype limit = commandLineBytes(kProgram, kOptions + files.mid(0, c.perRunLimit));
    const ParallelRuns split = splitForProcesses(kProgram, kOptions, files, limit, c.cores, c.work);

    QList<int> sizes;
    QStringList passed;
    for (const QStringList& run : split.runs) {
        sizes << int(run.size());
        passed += run;
        EXPECT_LE(commandLineBytes(kProgram, kOptions + run), limit);
    }
    EXPECT_EQ(sizes, c.runSizes);
    EXPECT_EQ(passed, files);
    EXPECT_EQ(split.atOnce, c.atOnce);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplitForProcessesTest,
    testing::Values(
        ProcessSplitCase{"one_photo_four_cores", 1, 4, 100, {1}, 1},
        ProcessSplitCase{"fewer_photos_than_cores", 3, 8, 100, {1, 1, 1}, 3},
        ProcessSplitCase{"even_share", 500, 2, 1000, {250, 250}, 2},
        ProcessSplitCase{"uneven_share", 7, 3, 100, {2, 3, 2}, 3},
        ProcessSplitCase{"large_photo_first", 6, 2, 100, {1, 5}, 2, {63, 3, 3, 3, 3, 3}},
        ProcessSplitCase{"large_photo_last", 5, 2, 100, {4, 1}, 2, {3, 3, 3, 3, 63}},
        ProcessSplitCase{"two_large_three_cores", 6, 3, 100, {1, 1, 4}, 3, {30, 30, 3, 3, 3, 3}},
        // Larger than two equal parts: still a process of its own, the others shared out.
        ProcessSplitCase{"one_huge_photo_first", 3, 3, 100, {1, 1, 1}, 3, {100, 1, 1}},
        ProcessSplitCase{
            "one_large_among_many", 9, 2, 3, {3, 3, 2, 1}, 2, {3, 3, 3, 3, 3, 3, 3, 3, 30}},
        ProcessSplitCase{"no_core_counts_as_one", 5, 0, 100, {5}, 1},
        ProcessSplitCase{"limit_cuts_each_share", 9, 2, 2, {2, 2, 1, 2, 2}, 2},
        ProcessSplitCase{"limit_of_one", 3, 2, 1, {1, 1, 1}, 2},
        ProcessSplitCase{"no_photos", 0, 2, 100, {}, 1}),
    [](const testing::TestParamInfo<ProcessSplitCase>& info) {
        return std::string(info.param.label);
    });

}  // namespace
