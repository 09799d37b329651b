/*
 * Checks how a failed step turns into an error dialog. The first tests cover the text helpers: the
 * dialog's wording and the program name taken from the start path. The rest run lambdas through a
 * guard wired to scripted dialogs and a counter: run() returns whether the step finished, the
 * dialogs record what was shown, and the counter stands in for ending the program. With no
 * scripted answer the dialog returns OK, so the counter moves only on Abort or when a second
 * failure strikes while the dialog is up.
 */
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "app/errorguard.h"
#include "fakedialogs.h"
#include "support/qstringprint.h"

namespace {

const QString fixedLines = QStringLiteral(
    "\n\nPress OK to ignore and risk data corruption.\nPress Abort to kill the program.");

struct TextCase {
    const char* message;
    const char* expectedStart;  // what comes before the fixed lines
};

class ErrorTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(ErrorTextTest, AddsOneFullStopThenTheFixedLines) {
    const TextCase& c = GetParam();
    EXPECT_EQ(errorDialogText(QString::fromUtf8(c.message)),
              QString::fromUtf8(c.expectedStart) + fixedLines);
}

// A stop is added unless the text is empty or already ends in one. Other endings don't count, so
// "Domanda?" becomes "Domanda?." and a trailing blank stays before the stop.
INSTANTIATE_TEST_SUITE_P(
    Messages, ErrorTextTest,
    testing::Values(TextCase{"list : The dataset is empty", "list : The dataset is empty."},
                    TextCase{"Operazione annullata.", "Operazione annullata."}, TextCase{"", ""},
                    TextCase{"ends in a blank ", "ends in a blank ."},
                    TextCase{"Domanda?", "Domanda?."}, TextCase{"two dots..", "two dots.."},
                    TextCase{"line\nbreak", "line\nbreak."},
                    TextCase{"perch\xC3\xA9", "perch\xC3\xA9."}));

// A default-constructed QString is null, while the table's empty case is empty but not null; both
// must give the same start.
TEST(ErrorText, EmptyMessageStartsWithTheEmptyLine) {
    EXPECT_TRUE(errorDialogText(QString()).startsWith(QStringLiteral("\n\nPress OK")));
}

// Only the last extension goes ("my.tool.exe" gives "my.tool"), a dot in a directory name is no
// extension, and a backslash separates directories on every platform.
TEST(ProgramName, IsTheStartPathsFileNameWithoutExtension) {
    const struct {
        const char* startPath;
        const char* name;
    } cases[] = {
        {"/Applications/Lentara.app/Contents/MacOS/Lentara", "Lentara"},
        {"./Lentara", "Lentara"},
        {"Lentara", "Lentara"},
        {"/opt/x/Lentara.bin", "Lentara"},
        {"/opt/x/my.tool.exe", "my.tool"},
        {"C:\\Programmi\\Lentara.exe", "Lentara"},
        {"/opt/dotted.dir/Lentara", "Lentara"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(programNameFromStartPath(QString::fromUtf8(c.startPath)),
                  QString::fromUtf8(c.name))
            << c.startPath;
}

// The guard is built on the dialogs, so they must stay declared before it. Its end callback only
// counts, which lets the test go on after an "end".
struct GuardFixture : testing::Test {
    FakeDialogs dialogs;
    int ended = 0;
    ErrorGuard guard{dialogs, QStringLiteral("Lentara"), [this] { ++ended; }};
};

TEST_F(GuardFixture, AStepThatFinishesShowsNothing) {
    bool ran = false;
    EXPECT_TRUE(guard.run([&] { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(ended, 0);
}

TEST_F(GuardFixture, AFailureShowsTheErrorDialogAndOkGoesOn) {
    int stepsAfterFailure = 0;
    EXPECT_FALSE(guard.run([&] {
        throw std::runtime_error("Unable to open file \"/t/Lentara_empty.csv\": No such file");
        ++stepsAfterFailure;
    }));
    // An assertion that stops the test, since shown[0] would be out of bounds with no dialog
    // recorded.
    ASSERT_EQ(dialogs.count("error"), 1);
    EXPECT_EQ(dialogs.shown[0].title, "Lentara");
    EXPECT_EQ(dialogs.shown[0].text,
              "Unable to open file \"/t/Lentara_empty.csv\": No such file." + fixedLines);
    EXPECT_EQ(stepsAfterFailure, 0);
    EXPECT_EQ(ended, 0);
    // The guard is usable again for the next event.
    EXPECT_TRUE(guard.run([] {}));
}

TEST_F(GuardFixture, TheMessageIsReadAsUtf8) {
    guard.run([] { throw std::runtime_error("Citt\xC3\xA0 non trovata"); });
    ASSERT_EQ(dialogs.count("error"), 1);
    EXPECT_TRUE(dialogs.shown[0].text.startsWith(QString::fromUtf8("Citt\u00E0 non trovata.")));
}

TEST_F(GuardFixture, AbortEndsAtOnce) {
    dialogs.errorAnswers = {true};
    EXPECT_FALSE(guard.run([] { throw std::runtime_error("x"); }));
    EXPECT_EQ(ended, 1);
}

// The fake records the dialog and then throws. The guard must keep that exception in, end once and
// still return false.
TEST_F(GuardFixture, AFailureOfTheErrorDialogItselfEnds) {
    dialogs.throwInErrorDialog = true;
    EXPECT_FALSE(guard.run([] { throw std::runtime_error("x"); }));
    EXPECT_EQ(ended, 1);
}

TEST_F(GuardFixture, AFailureWhileTheErrorDialogIsUpEnds) {
    // A dialog whose own event handling runs another guarded step that fails.
    struct NestingDialogs : FakeDialogs {
        ErrorGuard* guard = nullptr;
        bool errorAbort(const QString& title, const QString& text, Opening opening) override {
            FakeDialogs::errorAbort(title, text, opening);
            // The count is 1 only for the first dialog, so a guard that wrongly opened a second
            // one would fail the test instead of recursing without end.
            if (count("error") == 1) guard->run([] { throw std::runtime_error("second"); });
            return false;
        }
    } nesting;
    int endedHere = 0;
    ErrorGuard nestingGuard(nesting, QStringLiteral("Lentara"), [&] { ++endedHere; });
    // The dialogs and the guard need each other, so the pointer is set after both exist and before
    // the first run, which dereferences it.
    nesting.guard = &nestingGuard;
    nestingGuard.run([] { throw std::runtime_error("first"); });
    // The second failure opens no dialog of its own and ends the program; the outer dialog's
    // answer is OK, so the one end comes from the nested failure.
    EXPECT_EQ(nesting.count("error"), 1);
    EXPECT_EQ(endedHere, 1);
}

TEST_F(GuardFixture, AnExceptionOfAnyKindIsCaught) {
    // Neither an int nor a std::string derives from std::exception, so a handler for that type
    // alone would let them through.
    EXPECT_FALSE(guard.run([] { throw 42; }));
    EXPECT_FALSE(guard.run([] { throw std::string("text"); }));
    EXPECT_EQ(dialogs.count("error"), 2);
    EXPECT_EQ(ended, 0);
}

}  // namespace

// A handler's own failure answers what the user just did; a failure of work beside the window
// opens by itself, and so do those that wait behind the dialog up.
TEST_F(GuardFixture, TheDialogKnowsWhetherTheUserAskedForIt) {
    guard.run([] { throw std::runtime_error("clicked"); });
    guard.reportLater(QStringLiteral("beside"));
    EXPECT_EQ(dialogs.openings,
              (QList<Dialogs::Opening>{Dialogs::Opening::Asked, Dialogs::Opening::ByItself}));
}
