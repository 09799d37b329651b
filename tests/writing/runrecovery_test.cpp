// Settling exiftool's temporary files: the decision table, the file operations, and the error
// list files left by a killed program.

#include <ostream>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include "support/qstringprint.h"
#include "support/testsupport.h"
#include "tools/runfiles.h"
#include "writing/runrecovery.h"

namespace {

using testsupport::readFile;
using testsupport::writeFile;

// Five seconds and 123 nanoseconds: the odd tail lets a row differ from it by exactly one
// nanosecond (5'000'000'124), which a comparison in coarser units would miss.
const FileStamp kBefore{true, 1000, 5'000'000'123};

// The label also becomes the end of the test's name, so each must be unique and hold only letters,
// digits and underscores.
struct DecideCase {
    const char* label;
    LeftoverEvidence evidence;
    RecoveryAction action;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DecideCase; a failing row is then named by its label instead of a dump of bytes.
void PrintTo(const DecideCase& c, std::ostream* os) { *os << c.label; }

class DecideTest : public testing::TestWithParam<DecideCase> {};

TEST_P(DecideTest, ActsOnlyOnEvidence) {
    EXPECT_EQ(int(decideRecovery(GetParam().evidence)), int(GetParam().action));
}

// Each row's evidence starts with the record from before the run (the photo's stamp, and whether a
// temporary file already lay there), then the photo's stamp now; the last value says whether the
// temporary file is whole, nullopt when it was not read. An equal stamp alone does not settle a
// case: photo_untouched and copy_back_finished both end at kBefore and differ only in the last two
// values. temp_there_before has a changed photo and a whole temporary file, as copy_back_cut has,
// yet the earlier presence of that file wins.
INSTANTIATE_TEST_SUITE_P(
    Table, DecideTest,
    testing::Values(
        // Killed while writing the temporary file.
        DecideCase{"photo_untouched",
                   {{kBefore, false}, kBefore, false, false},
                   RecoveryAction::RemoveTemp},
        // Killed during the copy-back: same length, another time.
        DecideCase{"copy_back_cut",
                   {{kBefore, false}, {true, 1000, 9'000'000'000}, false, true},
                   RecoveryAction::RestoreFromTemp},
        // The same, but the temporary file is not whole: nothing can be trusted.
        DecideCase{"copy_back_cut_temp_incomplete",
                   {{kBefore, false}, {true, 1000, 9'000'000'000}, false, false},
                   RecoveryAction::LeaveBoth},
        DecideCase{"changed_temp_not_read",
                   {{kBefore, false}, {true, 1200, 9'000'000'000}, false, std::nullopt},
                   RecoveryAction::LeaveBoth},
        // Only a nanosecond apart: the photo was touched.
        DecideCase{"time_differs_by_a_nanosecond",
                   {{kBefore, false}, {true, 1000, 5'000'000'124}, false, false},
                   RecoveryAction::LeaveBoth},
        // Copy-back done and the time restored ("-P"), the deletion missed.
        DecideCase{"copy_back_finished",
                   {{kBefore, false}, kBefore, true, true},
                   RecoveryAction::RemoveCopiedTemp},
        DecideCase{"photo_gone", {{kBefore, false}, {}, false, true}, RecoveryAction::LeaveBoth},
        DecideCase{"temp_there_before",
                   {{kBefore, true}, {true, 1000, 9}, false, true},
                   RecoveryAction::LeaveForeign}),
    [](const testing::TestParamInfo<DecideCase>& info) { return std::string(info.param.label); });

class RecoveryFiles : public testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so no test writes to paths of a
    // directory that was not created.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

TEST_F(RecoveryFiles, RestoreKeepsThePhotosPermissionsAndTime) {
    const QString photo = path("a b.jpg");
    writeFile(photo, "old photo bytes");
    ASSERT_TRUE(
        QFile::setPermissions(photo, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    // Read back instead of repeating the flags set above: on Unix, Qt can also report the current
    // user's own bits, so the constants might not compare equal.
    const QFile::Permissions permissions = QFile::permissions(photo);
    // Has to come before the photo is overwritten, since the time checked at the end is the one
    // recorded here.
    const RunRecord before = RunRecord::take({photo});
    writeFile(photo, "new photo bytes");  // copy-back cut: same length, new head
    // At 23 bytes against the photo's 15, this shows that the restore brings over the whole
    // content and not just the photo's old length.
    writeFile(exiftoolTempPath(photo), "new photo whole, longer");
    const RecoveryOutcome outcome =
        applyRecovery(photo, RecoveryAction::RestoreFromTemp, before.photos[photo]);
    // written is an optional, so comparing it with true fails both on false and on no verdict; a
    // plain truth test would accept a stored false.
    EXPECT_EQ(outcome.written, true);
    EXPECT_EQ(outcome.text, "ripristinata dal file temporaneo di exiftool");
    EXPECT_EQ(readFile(photo), "new photo whole, longer");
    EXPECT_FALSE(QFile::exists(exiftoolTempPath(photo)));
    EXPECT_EQ(QFile::permissions(photo), permissions);
    EXPECT_EQ(FileStamp::of(photo).modifiedNs, before.photos[photo].photo.modifiedNs);
}

TEST_F(RecoveryFiles, EachActionTouchesOnlyWhatItMay) {
    struct Row {
        RecoveryAction action;
        bool tempKept;
        std::optional<bool> written;
        QString text;  // a part of it
    };
    // RemoveTemp and RemoveCopiedTemp do the same to the files and differ in the verdict: the
    // photo was not written in the first case, and was in the second. nullopt means that the
    // recovery gives no verdict of its own. RestoreFromTemp has no row because it changes the
    // photo, which the loop expects to stay as it was.
    const QList<Row> rows{
        {RecoveryAction::RemoveTemp, false, false, ""},
        {RecoveryAction::RemoveCopiedTemp, false, true, ""},
        {RecoveryAction::LeaveBoth, true, false, "esito incerto"},
        {RecoveryAction::LeaveForeign, true, std::nullopt, "c'era già prima"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.action));
        const QString photo = path("p.jpg");
        // Both files are written anew on each pass, because the rows that remove the temporary
        // file would leave nothing for the next one.
        writeFile(photo, "photo");
        writeFile(exiftoolTempPath(photo), "temp");
        const RecoveryOutcome outcome = applyRecovery(photo, row.action, {});
        EXPECT_EQ(readFile(photo), "photo");
        EXPECT_EQ(QFile::exists(exiftoolTempPath(photo)), row.tempKept);
        EXPECT_EQ(outcome.written, row.written);
        EXPECT_TRUE(outcome.text.contains(row.text)) << outcome.text.toStdString();
        // A file left in place must be named by its path, so that the user can find it.
        if (row.tempKept) {
            EXPECT_TRUE(outcome.text.contains(exiftoolTempPath(photo)));
        }
    }
}

// A photo of a run that ended normally and has no leftover keeps exiftool's own verdict; one
// whose temporary file was there before is named, and that file is not touched.
TEST_F(RecoveryFiles, SettlesOnlyTheLeftoversAndNamesAForeignOne) {
    const QString clean = path("clean.jpg"), foreign = path("foreign.jpg");
    writeFile(clean, "x");
    writeFile(foreign, "y");
    writeFile(exiftoolTempPath(foreign), "someone's");
    // Taken after the temporary file is created: that is how the record knows it was there before
    // the run.
    const RunRecord before = RunRecord::take({clean, foreign});
    const AfterRun after = AfterRun::find(before, {clean, foreign}, {});
    EXPECT_EQ(after.leftovers(), QStringList{foreign});
    // The record alone settles a foreign temporary file, so its content is never asked for.
    EXPECT_TRUE(after.filesToRead().isEmpty());
    // exiftool's verdicts go in by position, clean first and foreign second, and come out in the
    // same order.
    const Settlement settlement =
        after.settle({}, {}, {{true, QString()}, {false, "Temporary file already exists"}});
    ASSERT_EQ(settlement.verdicts.size(), 2);
    EXPECT_TRUE(settlement.verdicts[0].written);
    EXPECT_EQ(settlement.verdicts[1].reason, "Temporary file already exists");
    ASSERT_EQ(settlement.notes.size(), 1);
    EXPECT_TRUE(settlement.notes[0].startsWith(foreign + ": il file temporaneo di exiftool " +
                                               exiftoolTempPath(foreign)));
    EXPECT_EQ(readFile(exiftoolTempPath(foreign)), "someone's");
}

TEST(ErrorListFiles, OnlyTheFilesOfEndedProcessesAreRemoved) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A process that has ended and been collected: its id names no process now.
    const pid_t gone = ::fork();
    // _exit leaves the child without running destructors or flushing stdio, so the copy of dir it
    // inherited cannot delete the directory the parent still uses.
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    // Until it is collected, an ended child keeps its process id, and the kill below would still
    // find it.
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    // Signal 0 delivers nothing and only tests whether the id exists.
    if (::kill(pid_t(gone), 0) == 0) GTEST_SKIP() << "the ended process's id is in use again";

    // Carries the id of this test's own process, which is running, so the cleanup must spare it.
    QTemporaryFile mine(errorListPattern(dir.path(), ::getpid()));
    ASSERT_TRUE(mine.open());
    EXPECT_TRUE(QFileInfo(mine.fileName())
                    .fileName()
                    .startsWith(QStringLiteral("lentara-efile-%1-").arg(::getpid())));
    // Filling in the placeholder by hand gives a name of the kind QTemporaryFile makes, without an
    // object that would delete the file itself.
    const QString orphan = QString(errorListPattern(dir.path(), gone)).replace("XXXXXX", "a1B2c3");
    writeFile(orphan, "/f/a.jpg\n");
    const QString orphanConfig =
        QString(runConfigPattern(dir.path(), gone)).replace("XXXXXX", "d4E5f6");
    writeFile(orphanConfig, "1;\n");
    writeFile(dir.filePath("lentara-efile-Xy12ab"), "");  // older name: owner unknown, kept
    // Holds the ended process's id under another prefix: the id alone must not get a file removed.
    writeFile(dir.filePath("other-" + QString::number(gone) + "-a"), "");

    EXPECT_EQ(removeOrphanRunFiles(dir.path()), 2);
    EXPECT_FALSE(QFile::exists(orphan));
    EXPECT_FALSE(QFile::exists(orphanConfig));
    EXPECT_TRUE(QFile::exists(mine.fileName()));
    // The three left are mine, the one with the older name and the one with the other prefix.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);
}

}  // namespace
