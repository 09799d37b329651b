// The run under way, with the real exiftool of the staged tool directory kept running between
// runs: one run at a time, each start ends in one outcome, and the update's snapshot is the undo
// history's.

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "metadata/rununderway.h"
#include "snapshot/exactvalues.h"
#include "snapshot/undohistory.h"
#include "support/testsupport.h"
#include "tools/toolrunner.h"
#include "writing/warmexiftools.h"

namespace {

// Takes one photo through an update, a declined undo and an accepted undo, all on the same
// RunUnderWay. Outcomes and question texts pile up in two lists, and the test moves on when the
// outcome count reaches the next number. The lens is read back by a separate exiftool process,
// independent of the one kept running. A photo without the tag reads as an empty string.
QString lensOf(const QString& path) {
    QProcess read;
    read.start(testsupport::stageDir() + "/exiftool", {"-s3", "-LensModel", path});
    read.waitForFinished(-1);
    return QString::fromUtf8(read.readAllStandardOutput()).trimmed();
}

// Members are built in this order and destroyed in reverse: the runner needs the temporary
// folder's path, and the run holds on to the runner, the writers and the history.
struct RunUnderWayFixture : testing::Test {
    QTemporaryDir toolDir, photoDir, tempDir;
    ToolRunner runner{testsupport::stageDir() + "/", tempDir.path() + "/"};
    WarmExiftools writers{runner, exactValuesConfigText(), 1};
    UndoHistory history{toolDir.path() + "/", tempDir.path() + "/"};
    RunUnderWay run{runner, writers, history};
    std::vector<RunUnderWay::Outcome> outcomes;
    QStringList asked;

    void SetUp() override {
        ASSERT_TRUE(toolDir.isValid() && photoDir.isValid() && tempDir.isValid());
        QImage picture(32, 24, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        ASSERT_TRUE(picture.save(photoDir.filePath("a.jpg"), "JPEG"));
        QObject::connect(&run, &RunUnderWay::finished, [this](const RunUnderWay::Outcome& outcome) {
            outcomes.push_back(outcome);
        });
    }
    // Builds the answer to a confirmation. It also records the question with the progress line for
    // zero photos done, so an entry in asked proves that a question was put.
    RunUnderWay::Confirm answer(bool yes) {
        return [this, yes](const QString&, const QString& text, int total,
                           RunUnderWay::ProgressText progressText) {
            asked << text + " | " + progressText(0, total);
            return yes;
        };
    }
    // count is the total since the test began, not the number of new outcomes. A failed ASSERT
    // leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
    void waitForEnd(std::size_t count) {
        ASSERT_TRUE(testsupport::waitUntil([&] { return outcomes.size() == count; }, 60000));
        EXPECT_FALSE(run.active());
    }
};

TEST_F(RunUnderWayFixture, OneRunAtATimeEachEndingInItsOwnOutcome) {
    UpdateRequest request;
    request.lens = {"Jupiter-9", "2", "2", "85", "128"};
    request.folder = photoDir.path();
    request.photos << PhotoLine{"a.jpg", true};

    run.startUpdate(request, answer(true));
    ASSERT_TRUE(run.active());
    run.startUndo(answer(true));  // refused while the update runs: nothing asked
    ASSERT_NO_FATAL_FAILURE(waitForEnd(1));
    ASSERT_TRUE(outcomes[0].update && !outcomes[0].undo);
    EXPECT_EQ(outcomes[0].update->kind, UpdateResult::Kind::Finished);
    EXPECT_EQ(lensOf(photoDir.filePath("a.jpg")), "Jupiter-9");
    EXPECT_TRUE(history.state().possible);

    // Declining must leave the history usable: the next start undoes the same update.
    run.startUndo(answer(false));
    ASSERT_NO_FATAL_FAILURE(waitForEnd(2));
    ASSERT_TRUE(outcomes[1].undo);
    EXPECT_EQ(outcomes[1].undo->kind, UndoResult::Kind::Cancelled);

    run.startUndo(answer(true));
    ASSERT_NO_FATAL_FAILURE(waitForEnd(3));
    ASSERT_TRUE(outcomes[2].undo);
    EXPECT_EQ(outcomes[2].undo->kind, UndoResult::Kind::Finished)
        << outcomes[2].undo->message.toStdString();
    EXPECT_EQ(lensOf(photoDir.filePath("a.jpg")), "");
    EXPECT_FALSE(history.state().possible);
    // Three entries for four starts show that the refused one asked nothing. Repeating
    // asked.value(1) requires the same question after a declined undo.
    EXPECT_EQ(asked, QStringList({"1 foto saranno aggiornate. Confermi? | "
                                  "Aggiornamento dei metadati: 0 di 1 foto",
                                  asked.value(1), asked.value(1)}));
    EXPECT_TRUE(asked.value(1).endsWith("Annullamento in corso: 0 di 1 foto"));
}

}  // namespace
