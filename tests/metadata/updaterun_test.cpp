#include <algorithm>
#include <ostream>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "metadata/finishedrun.h"
#include "metadata/updaterun.h"
#include "photos/folderlister.h"
#include "support/qstringprint.h"
#include "support/testsupport.h"
#include "tools/runfiles.h"
#include "tools/toolrunner.h"
#include "writing/commandlinelimit.h"

namespace {

// Behaves like exiftool writing files: an error line for each file that does not exist, listed
// in the -efile3 file too, then the summary, exit status 1 when a file failed. Every run's
// arguments are also kept as exiftool-run<N>.args.
const QByteArray kLikeExiftool = R"(n=$(wc -l < "$0.runs" | tr -d ' ')
cp "$0.args" "$0-run$n.args"
u=0; f=0; list=; next=
for a in "$@"; do
  if [ -n "$next" ]; then list=$a; next=; continue; fi
  case "$a" in
    -efile3) next=1 ;;
    -*) ;;
    *) if [ -f "$a" ]; then u=$((u+1)); else
         echo "Error: File not found - $a" >&2; printf '%s\n' "$a" >> "$list"; f=$((f+1)); fi ;;
  esac
done
printf '    %d image files updated\n' "$u"
if [ "$f" -gt 0 ]; then printf "    %d files weren't updated due to errors\n" "$f"; exit 1; fi
exit 0
)";

class UpdateRunTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tools_.isValid());
        ASSERT_TRUE(photos_.isValid());
    }

    QString toolDir() const { return tools_.path(); }
    ToolRunner runner() const { return ToolRunner(tools_.path() + "/"); }
    // Runs the update to its end with a fresh runner; commandLineLimit and processes as UpdateRun.
    UpdateResult update(const UpdateRequest& r,
                        qsizetype commandLineLimit = systemCommandLineLimit(),
                        int processes = UpdateRun::defaultProcesses()) const {
        ToolRunner tools = runner();
        UpdateRun run(tools, commandLineLimit, processes);
        return finishedrun::started(run, r);
    }
    void fakeExiftool(const QByteArray& body = kLikeExiftool) {
        testsupport::writeFakeTool(toolDir(), "exiftool", body);
    }

    // A request over the given lines; lines whose name starts with "manca" get no file.
    UpdateRequest request(const QList<PhotoLine>& lines) const {
        UpdateRequest r;
        r.lens = {"Helios 44-2", "2.8", "2", "58", "87"};
        r.folder = photos_.path();
        r.photos = lines;
        for (const PhotoLine& line : lines) {
            if (!line.name.startsWith("manca"))
                testsupport::writeFile(listedPath(r.folder, line.name), "photo");
        }
        return r;
    }

    // Starts run over r and presses "Interrompi" once progress has counted done photos, which
    // the test arranges to happen only with the fake exiftools holding; then waits for the end.
    // Every progress report lands in seen; each must tell the ticked total.
    static UpdateResult stopWhenDone(UpdateRun& run, const UpdateRequest& r, int done,
                                     QList<int>& seen) {
        const int total = UpdateRun::tickedCount(r);
        const QMetaObject::Connection counting =
            QObject::connect(&run, &UpdateRun::progress, [&seen, total](int d, int t) {
                EXPECT_EQ(t, total);
                seen << d;
            });
        const UpdateResult result = finishedrun::after(run, [&] {
            run.start(r);
            const bool reached = testsupport::waitUntil(
                [&] { return seen.contains(done) || !run.running(); }, 30000);
            QStringList counts;
            for (const int d : seen) counts << QString::number(d);
            EXPECT_TRUE(reached && seen.contains(done))
                << "progress did not count " << done << " photos done "
                << (reached ? "before the run ended" : "within 30 s") << "; it counted "
                << counts.join(' ').toStdString();
            run.cancel();
        });
        QObject::disconnect(counting);
        return result;
    }

    static QStringList names(const QList<PhotoFailure>& failures) {
        QStringList result;
        for (const PhotoFailure& failure : failures) result << failure.name;
        return result;
    }
    static QList<int> failedLines(const QList<PhotoFailure>& failures) {
        QList<int> result;
        for (const PhotoFailure& failure : failures) result << failure.line;
        return result;
    }

    QTemporaryDir tools_;
    QTemporaryDir photos_;
};

TEST_F(UpdateRunTest, CancelledConfirmationStartsNothing) {
    fakeExiftool();
    const UpdateRequest r =
        request({{"a.jpg", true}, {"b.jpg", false}, {"c.jpg", true}, {"d.jpg", false}});
    ToolRunner tools = runner();
    UpdateRun run(tools);
    QStringList asked;
    const UpdateResult result = finishedrun::after(run, [&] {
        run.confirmAndStart(r, [&](const QString& title, const QString& text) {
            asked << title << text;
            return false;
        });
    });

    EXPECT_EQ(asked, (QStringList{"ATTENZIONE", "2 foto saranno aggiornate. Confermi?"}));
    EXPECT_EQ(result.kind, UpdateResult::Kind::Cancelled);
    EXPECT_EQ(result.message, "Operazione annullata.");
    EXPECT_TRUE(result.written.isEmpty());
    EXPECT_TRUE(result.failures.isEmpty());
    EXPECT_EQ(testsupport::recordedRuns(toolDir(), "exiftool"), 0);
}

// A run removes the files a Lentara that died left in the temporary directory (its error lists,
// exiftool configurations and logs), and leaves those of a program still running.
TEST_F(UpdateRunTest, RemovesTheRunFilesOfADeadProgramOnly) {
    fakeExiftool();
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    if (::kill(gone, 0) == 0) GTEST_SKIP() << "the ended process's id is in use again";
    const QStringList dead{
        QString(errorListPattern(scratch.path(), gone)).replace("XXXXXX", "a1"),
        QString(runConfigPattern(scratch.path(), gone)).replace("XXXXXX", "b2"),
        QString(verboseLogPattern(scratch.path(), gone)).replace("XXXXXX", "c3")};
    const QStringList living{
        QString(errorListPattern(scratch.path(), ::getpid())).replace("XXXXXX", "d4"),
        QString(verboseLogPattern(scratch.path(), ::getppid())).replace("XXXXXX", "e5")};
    for (const QString& file : dead + living) testsupport::writeFile(file, "");

    ToolRunner tools(toolDir() + "/", scratch.path() + "/");
    UpdateRun run(tools, systemCommandLineLimit(), 1);
    const UpdateResult result = finishedrun::started(run, request({{"a.jpg", true}}));
    EXPECT_EQ(result.written, QList<int>{0}) << result.message.toStdString();
    for (const QString& file : dead) EXPECT_FALSE(QFile::exists(file)) << file.toStdString();
    for (const QString& file : living) EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
}

TEST_F(UpdateRunTest, NothingTickedNeitherAsksNorStartsExiftool) {
    fakeExiftool();
    const UpdateRequest r = request({{"a.jpg", false}, {"b.jpg", false}});
    ToolRunner tools = runner();
    UpdateRun run(tools);
    bool asked = false;
    const UpdateResult result = finishedrun::after(run, [&] {
        run.confirmAndStart(r, [&](const QString&, const QString&) {
            asked = true;
            return true;
        });
    });
    EXPECT_FALSE(asked);
    EXPECT_EQ(result.kind, UpdateResult::Kind::NothingTicked);
    EXPECT_EQ(result.runs, 0);
    EXPECT_EQ(testsupport::recordedRuns(toolDir(), "exiftool"), 0);
}

TEST_F(UpdateRunTest, ArgumentsReachExiftoolOneByOneUnchanged) {
    fakeExiftool();
    UpdateRequest r = request({{"z 1.jpg", true}, {"a.jpg", false}, {"b \"q\".NEF", true}});
    r.lens = {"Zeiss \"Sonnar\" 85 mm", "", "1.4", "85", ""};
    r.author = true;
    r.rights = true;
    r.authorName = "Anna \"Nina\" D'Amico";
    ToolRunner tools = runner();
    // One process, so one command line holds every photo.
    UpdateRun run(tools, systemCommandLineLimit(), 1);
    const UpdateResult result = finishedrun::after(
        run, [&] { run.confirmAndStart(r, [](const QString&, const QString&) { return true; }); });

    const QStringList expected{
        "-Lens=Zeiss \"Sonnar\" 85 mm",
        "-LensModel=Zeiss \"Sonnar\" 85 mm",
        "-LensType=Zeiss \"Sonnar\" 85 mm",
        "-Fnumber=",
        "-MaxApertureValue=1.4",
        "-FocalLength=85",
        "-FocalLengthIn35mmFormat=",
        "-LensMake=",
        "-m",
        "-overwrite_original_in_place",
        "-P",
        "-XMP-dc:Creator=Anna \"Nina\" D'Amico",
        "-Artist=Anna \"Nina\" D'Amico",
        "-XMP-dc:rights=All rights reserved.",
        "-XMP-xmpRights:UsageTerms=No reproduction rights are granted without the express "
        "written permission of Anna \"Nina\" D'Amico.",
        "-XMP-xmpRights:Marked=true",
        photos_.path() + "/z 1.jpg",
        photos_.path() + "/b \"q\".NEF",
    };
    EXPECT_EQ(testsupport::withoutErrorList(testsupport::recordedArguments(toolDir(), "exiftool")),
              expected);
    EXPECT_EQ(testsupport::recordedRuns(toolDir(), "exiftool"), 1);
    EXPECT_EQ(result.kind, UpdateResult::Kind::Finished);
    EXPECT_EQ(result.written, (QList<int>{0, 2}));
    EXPECT_TRUE(result.failures.isEmpty());
    EXPECT_EQ(result.message, "Operazione conclusa.");
    EXPECT_TRUE(result.details.isEmpty());
}

TEST_F(UpdateRunTest, MissingExiftoolIsNotStartedWithTheReason) {
    const UpdateRequest r = request({{"a.jpg", true}, {"b.jpg", true}});
    const UpdateResult result = update(r);
    EXPECT_EQ(result.kind, UpdateResult::Kind::NotStarted);
    EXPECT_EQ(result.message, "Executable not found: \"" + toolDir() + "/exiftool\"");
    EXPECT_EQ(result.runs, 0);
    EXPECT_TRUE(result.written.isEmpty());
    EXPECT_TRUE(result.failures.isEmpty());
}

TEST_F(UpdateRunTest, PartialFailureKeepsTheFailedPhotosTickedWithTheirReason) {
    fakeExiftool();
    const UpdateRequest r =
        request({{"a.jpg", true}, {"manca.jpg", true}, {"b.jpg", false}, {"c.jpg", true}});
    const UpdateResult result = update(r);

    EXPECT_EQ(result.written, (QList<int>{0, 3}));
    ASSERT_EQ(result.failures.size(), 1);
    EXPECT_EQ(result.failures[0].line, 1);
    EXPECT_EQ(result.failures[0].name, "manca.jpg");
    EXPECT_EQ(result.failures[0].reason, "File not found");
    EXPECT_NE(result.message, "Operazione conclusa.");
    EXPECT_TRUE(result.message.contains("1 foto su 3")) << result.message.toStdString();
    EXPECT_TRUE(result.message.contains("manca.jpg: File not found"))
        << result.message.toStdString();
}

// exiftool counts one photo written of three and names none as failed: which two were not
// written cannot be told, so none is counted as written and the message says why.
TEST_F(UpdateRunTest, CountsThatDisagreeWithTheNamesLeaveThePhotosTicked) {
    fakeExiftool("echo '    1 image files updated'\nexit 0\n");
    const UpdateRequest r = request({{"a.jpg", true}, {"b.jpg", true}, {"c.jpg", true}});
    const UpdateResult result = update(r, systemCommandLineLimit(), 1);
    EXPECT_TRUE(result.written.isEmpty());
    ASSERT_EQ(result.failures.size(), 3);
    for (const PhotoFailure& failure : result.failures)
        EXPECT_EQ(failure.reason,
                  "esito incerto: exiftool conta 1 foto aggiornate su 3 ma non nomina le altre");
    EXPECT_TRUE(result.message.startsWith("3 foto su 3 non sono state aggiornate"))
        << result.message.toStdString();
}

TEST_F(UpdateRunTest, LongCommandLineIsSplitAndTheOutcomesAreSummed) {
    fakeExiftool();
    QList<PhotoLine> lines;
    for (int i = 0; i < 7; ++i) lines << PhotoLine{QStringLiteral("IMG_%1.jpg").arg(i), i != 2};
    lines[5].name = "manca.jpg";  // as long as the others, so two fit in every run
    const UpdateRequest r = request(lines);
    const QStringList options = updateOptions(r);
    const QStringList paths = tickedPhotoPaths(r);
    ToolRunner tools = runner();
    // Room for the options and two photos.
    const qsizetype limit = commandLineBytes(
        tools.toolPath("exiftool"),
        options + errorListOptions(errorListTemplate(runner().temporaryDirectory())) +
            paths.mid(0, 2));

    // One process, so the runs follow each other.
    const UpdateResult result = update(r, limit, 1);

    EXPECT_EQ(result.runs, 3);
    ASSERT_EQ(testsupport::recordedRuns(toolDir(), "exiftool"), 3);
    QStringList passed;
    for (int run = 1; run <= 3; ++run) {
        const QStringList arguments = testsupport::withoutErrorList(
            testsupport::recordedArguments(toolDir(), QStringLiteral("exiftool-run%1").arg(run)));
        ASSERT_GT(arguments.size(), options.size());
        EXPECT_EQ(arguments.mid(0, options.size()), options) << "run " << run;
        passed += arguments.mid(options.size());
    }
    EXPECT_EQ(passed, paths);
    EXPECT_EQ(result.written, (QList<int>{0, 1, 3, 4, 6}));
    EXPECT_EQ(failedLines(result.failures), (QList<int>{5}));
    EXPECT_TRUE(result.message.contains("1 foto su 6")) << result.message.toStdString();
}

TEST_F(UpdateRunTest, LaterRunThatCannotStartFailsOnlyItsOwnPhotos) {
    // The first run succeeds and then the tool disappears.
    fakeExiftool(QByteArray(kLikeExiftool).replace("exit 0\n", "rm -f \"$0\"\nexit 0\n"));
    const UpdateRequest r = request({{"a.jpg", true}, {"b.jpg", true}, {"c.jpg", true}});
    ToolRunner tools = runner();
    const qsizetype limit = commandLineBytes(
        tools.toolPath("exiftool"),
        updateOptions(r) + errorListOptions(errorListTemplate(runner().temporaryDirectory())) +
            tickedPhotoPaths(r).mid(0, 1));

    const UpdateResult result = update(r, limit, 1);

    EXPECT_EQ(result.kind, UpdateResult::Kind::Finished);
    EXPECT_EQ(result.runs, 1);
    EXPECT_EQ(result.written, (QList<int>{0}));
    EXPECT_EQ(names(result.failures), (QStringList{"b.jpg", "c.jpg"}));
    for (const PhotoFailure& failure : result.failures)
        EXPECT_TRUE(failure.reason.startsWith("Executable not found"))
            << failure.reason.toStdString();
}

// Two processes over one large raw file and five small JPEG files: the large file is a share of
// its own, so both processes have about as much to copy, rather than half the photos each.
TEST_F(UpdateRunTest, PhotosAreSharedOutByTheirSize) {
    fakeExiftool(
        "for a in \"$@\"; do case \"$a\" in *.jpg|*.NEF) printf '%s ' \"${a##*/}\";; "
        "esac; done > \"$0.share.$$\"\n" +
        kLikeExiftool);
    const UpdateRequest r = request({{"big.NEF", true},
                                     {"a.jpg", true},
                                     {"b.jpg", true},
                                     {"c.jpg", true},
                                     {"d.jpg", true},
                                     {"e.jpg", true}});
    QFile big(photos_.filePath("big.NEF"));
    ASSERT_TRUE(big.resize(60 * 1024 * 1024));  // sparse where the file system allows

    const UpdateResult result = update(r, systemCommandLineLimit(), 2);

    EXPECT_TRUE(result.allWritten()) << result.message.toStdString();
    QStringList shares;
    for (const QString& name : QDir(toolDir()).entryList({"exiftool.share.*"}))
        shares << QString::fromUtf8(testsupport::readFile(toolDir() + "/" + name));
    shares.sort();
    EXPECT_EQ(shares, (QStringList{"a.jpg b.jpg c.jpg d.jpg e.jpg ", "big.NEF "}));
}

// Three processes at once: the first writes its photos, the second breaks down without naming a
// photo, the third is interrupted at its second photo. Each photo keeps its own outcome, merged
// into one result in list order; progress counts the photos done.
TEST_F(UpdateRunTest, OutcomesOfSeveralProcessesAreMergedPhotoByPhoto) {
    fakeExiftool(testsupport::progressingExiftool());
    const QStringList names{"w1a.jpg", "w1b.jpg", "w1c.jpg",      "w2a.jpg", "w2b-broken.jpg",
                            "w2c.jpg", "w3a.jpg", "w3b-hold.jpg", "w3c.jpg"};
    QList<PhotoLine> lines;
    for (const QString& name : names) lines << PhotoLine{name, true};
    lines.insert(3, PhotoLine{"unticked.jpg", false});
    const UpdateRequest r = request(lines);
    ToolRunner tools = runner();
    UpdateRun run(tools, systemCommandLineLimit(), 3);
    QList<int> progress;
    // Only once the first two have ended and the third holds at its second photo.
    const UpdateResult result = stopWhenDone(run, r, 7, progress);

    EXPECT_EQ(result.runs, 3);
    // The fourth reads back the photos of the one that broke down; this fake reads nothing, so
    // they keep exiftool's own account.
    EXPECT_EQ(testsupport::recordedRuns(toolDir(), "exiftool"), 4);
    EXPECT_TRUE(testsupport::recordedArguments(toolDir(), "exiftool").contains("-validate"));
    EXPECT_EQ(result.written, (QList<int>{0, 1, 2, 7}));
    ASSERT_EQ(failedLines(result.failures), (QList<int>{4, 5, 6, 8, 9}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(result.failures[i].reason.startsWith("exiftool è terminato con codice 2"))
            << result.failures[i].reason.toStdString();
        EXPECT_TRUE(result.failures[i].reason.contains("broken down"));
    }
    EXPECT_EQ(result.failures[3].reason, "aggiornamento interrotto");
    EXPECT_EQ(result.failures[4].reason, "aggiornamento interrotto");
    EXPECT_TRUE(result.message.startsWith("5 foto su 9 non sono state aggiornate"))
        << result.message.toStdString();
    // The interrupted photo and the one after it were never written.
    EXPECT_EQ(testsupport::readFile(photos_.filePath("w3b-hold.jpg")), "photo");
    EXPECT_EQ(testsupport::readFile(photos_.filePath("w3c.jpg")), "photo");
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_TRUE(std::is_sorted(progress.cbegin(), progress.cend()));
    EXPECT_EQ(progress.back(), 9);  // every photo done with once the run has ended
}

// Four runs on two processes, stopped while the first two hold: the two runs that never started
// wrote nothing, and their photos stay ticked as interrupted, never counted as written.
TEST_F(UpdateRunTest, RunsNeverStartedWhenStoppedAreNotWritten) {
    fakeExiftool(testsupport::progressingExiftool());
    const QStringList names{"r1a.jpg", "r1b-hold.jpg", "r2a.jpg", "r2b-hold.jpg",
                            "r3a.jpg", "r3b.jpg",      "r4a.jpg", "r4b.jpg"};
    QList<PhotoLine> lines;
    for (const QString& name : names) lines << PhotoLine{name, true};
    const UpdateRequest r = request(lines);
    ToolRunner tools = runner();
    // Room for the options and two photos: each process's share of four is cut in two runs.
    const qsizetype limit = commandLineBytes(
        tools.toolPath("exiftool"),
        updateOptions(r) + errorListOptions(errorListTemplate(runner().temporaryDirectory())) +
            tickedPhotoPaths(r).mid(0, 2));
    UpdateRun run(tools, limit, 2);
    QList<int> progress;
    // Both running processes past their first photo and holding at the second.
    const UpdateResult result = stopWhenDone(run, r, 2, progress);

    EXPECT_EQ(result.kind, UpdateResult::Kind::Finished);
    EXPECT_EQ(result.runs, 2);
    // The two that started, and the read-back of the photos they had under way.
    EXPECT_EQ(testsupport::recordedRuns(toolDir(), "exiftool"), 3);
    EXPECT_EQ(result.written, (QList<int>{0, 2}));
    EXPECT_EQ(failedLines(result.failures), (QList<int>{1, 3, 4, 5, 6, 7}));
    for (const PhotoFailure& failure : result.failures)
        EXPECT_EQ(failure.reason, "aggiornamento interrotto") << failure.name.toStdString();
    for (const QString& name : names.mid(4))
        EXPECT_EQ(testsupport::readFile(photos_.filePath(name)), "photo") << name.toStdString();
    EXPECT_TRUE(result.message.startsWith("6 foto su 8 non sono state aggiornate"))
        << result.message.toStdString();
}

TEST_F(UpdateRunTest, CrashedExiftoolIsNeverASuccess) {
    fakeExiftool("printf '    2 image files updated\\n'\nkill -9 $$\n");
    const UpdateRequest r = request({{"a.jpg", true}, {"b.jpg", true}});
    const UpdateResult result = update(r);

    EXPECT_TRUE(result.written.isEmpty());
    EXPECT_EQ(names(result.failures), (QStringList{"a.jpg", "b.jpg"}));
    EXPECT_FALSE(result.message.contains("Operazione conclusa."));
}

TEST_F(UpdateRunTest, FailureWithoutPerFileLinesFailsEveryPhotoOfTheRun) {
    fakeExiftool("echo 'Nothing to do.'\nexit 1\n");
    const UpdateRequest r = request({{"a.jpg", true}, {"b.jpg", true}});
    const UpdateResult result = update(r);

    EXPECT_TRUE(result.written.isEmpty());
    ASSERT_EQ(result.failures.size(), 2);
    for (const PhotoFailure& failure : result.failures)
        EXPECT_TRUE(failure.reason.contains("Nothing to do.")) << failure.reason.toStdString();
}

struct ReportCase {
    const char* label;
    int total;
    int failed;
    int maxListed;
    QStringList mustContain;
    QStringList mustNotContain;
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.label; }

class FailureReportTest : public testing::TestWithParam<ReportCase> {};

TEST_P(FailureReportTest, NamesHowManyAndWhichWithTheirReasons) {
    const ReportCase& c = GetParam();
    QList<PhotoFailure> failures;
    for (int i = 0; i < c.failed; ++i)
        failures << PhotoFailure{i, QStringLiteral("foto%1.jpg").arg(i),
                                 QStringLiteral("motivo %1").arg(i)};
    const QString report = failureReport(c.total, failures, c.maxListed);
    const QStringList lines = report.split('\n');
    for (const QString& text : c.mustContain)
        EXPECT_TRUE(lines.contains(text)) << text.toStdString() << "\n" << report.toStdString();
    for (const QString& text : c.mustNotContain)
        EXPECT_FALSE(report.contains(text)) << text.toStdString() << "\n" << report.toStdString();
    EXPECT_EQ(lines.filter(QRegularExpression("^- foto\\d+\\.jpg: motivo \\d+$")).size(),
              std::min(c.failed, c.maxListed));
    // The details hold every photo with its reason, however many the short text leaves out.
    const QStringList details = failureDetails(failures).split('\n');
    ASSERT_EQ(details.size(), c.failed);
    for (int i = 0; i < c.failed; ++i)
        EXPECT_EQ(details[i], QStringLiteral("foto%1.jpg: motivo %1").arg(i));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailureReportTest,
    testing::Values(ReportCase{"one_of_one",
                               1,
                               1,
                               20,
                               {"1 foto su 1 non è stata aggiornata e resta selezionata:",
                                "- foto0.jpg: motivo 0"},
                               {"altre", "aggiornate."}},
                    ReportCase{"one_of_two",
                               2,
                               1,
                               20,
                               {"1 foto su 2 non è stata aggiornata e resta selezionata:",
                                "L'altra foto è stata aggiornata."},
                               {"... e altre"}},
                    ReportCase{
                        "all_listed",
                        30,
                        20,
                        20,
                        {"20 foto su 30 non sono state aggiornate e restano selezionate:",
                         "- foto19.jpg: motivo 19", "Le altre 10 foto sono state aggiornate."},
                        {"... e altre"}},
                    ReportCase{"many",
                               25,
                               25,
                               20,
                               {"25 foto su 25 non sono state aggiornate e restano selezionate:",
                                "- foto19.jpg: motivo 19", "... e altre 5"},
                               {"foto20.jpg", "sono state aggiornate."}}),
    [](const testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.label); });

}  // namespace
