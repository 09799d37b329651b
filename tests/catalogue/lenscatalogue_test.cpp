/*
 * Checks how the lens catalogue is loaded, cleared and saved, using real files in a temporary
 * directory. A test writes a catalogue file, a template or both, calls loadAtStart, changes the
 * dataset in memory and then compares the bytes on disk with what saveAtClose should leave.
 * Because changes reach the disk only at the close, a test must load before it edits and close
 * before it expects a new file. Failures arrive as exceptions, whose text messageOf hands back for
 * comparison.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include <stdexcept>
#include <string>

#include "catalogue/lenscatalogue.h"
#include "support/testsupport.h"

namespace {

using testsupport::readFile;
using testsupport::writeFile;

using testsupport::catalogueHeader;

using testsupport::messageOf;

// A tool directory in a sandbox, passed on as a path ending in "/".
class ToolDirectory : public testing::Test {
  protected:
    // QTemporaryDir::path() has no trailing separator, and the file names below are appended
    // directly, so the slash has to be added here.
    QString toolDir() const { return dir.path() + "/"; }
    QString catalogueFile() const { return toolDir() + "Lentara.csv"; }
    QString templateFile() const { return toolDir() + "Lentara_empty.csv"; }

    // GoogleTest builds a new fixture for each test, so files and records never carry over. The
    // directory and its contents are removed when the fixture is destroyed.
    QTemporaryDir dir;
    std::unique_ptr<CsvDataset> list = lenscatalogue::makeList();
};

TEST_F(ToolDirectory, StartLoadsTheCatalogueFileAndMakesTheLastLensCurrent) {
    // Both files exist and differ in record count, so taking the template by mistake would show as
    // one record instead of three.
    writeFile(templateFile(), catalogueHeader + "Template\n");
    writeFile(catalogueFile(), catalogueHeader + "A,1\nB,2\nC,3\n");
    lenscatalogue::loadAtStart(*list, toolDir());
    EXPECT_EQ(list->recordCount(), 3);
    // Record numbers start at 0: the last of three records is number 2.
    EXPECT_EQ(list->recNo(), 2);
    EXPECT_EQ(list->asString("Lens"), "C");
}

TEST_F(ToolDirectory, StartUsesTheTemplateWhileThereIsNoCatalogueFile) {
    writeFile(templateFile(), catalogueHeader);
    lenscatalogue::loadAtStart(*list, toolDir());
    // A header without lines opens the dataset but leaves it with no current record; active() and
    // hasCurrent() answer different questions.
    EXPECT_TRUE(list->active());
    EXPECT_EQ(list->recordCount(), 0);
    EXPECT_FALSE(list->hasCurrent());
}

TEST_F(ToolDirectory, ShippedTemplateGivesAnEmptyCatalogue) {
    ASSERT_TRUE(QFile::copy(LENTARA_SOURCE_DIR "/data/Lentara_empty.csv", templateFile()));
    lenscatalogue::loadAtStart(*list, toolDir());
    EXPECT_TRUE(list->active());
    EXPECT_EQ(list->recordCount(), 0);
    // The count is asserted, not just expected, because the loop below indexes six fields and
    // would run past the end of a shorter list.
    ASSERT_EQ(list->fields().size(), 6u);
    const int widths[] = {40, 5, 5, 5, 5, 12};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(list->fields()[i].width, widths[i]);
}

TEST_F(ToolDirectory, StartWithoutEitherFileNamesTheTemplate) {
    // The template is the file tried last, so the error names it and not the missing catalogue
    // file.
    EXPECT_EQ(
        messageOf([&] { lenscatalogue::loadAtStart(*list, toolDir()); }),
        "Unable to open file \"" + templateFile().toStdString() + "\": No such file or directory");
    EXPECT_FALSE(list->active());
}

TEST_F(ToolDirectory, UnreadableCatalogueFileIsReportedNotReplacedByTheTemplate) {
    writeFile(templateFile(), catalogueHeader + "Template\n");
    // A directory under the catalogue's name makes the open fail even for root, whom permission
    // bits would not stop. Since the name exists, the fallback to the template must not apply.
    ASSERT_TRUE(QDir(dir.path()).mkdir("Lentara.csv"));  // exists, cannot be read as a file
    const std::string message = messageOf([&] { lenscatalogue::loadAtStart(*list, toolDir()); });
    const std::string prefix = "Unable to open file \"" + catalogueFile().toStdString() + "\": ";
    // The reason after the colon is not fixed here; the next check only requires that there is
    // one.
    EXPECT_EQ(message.substr(0, prefix.size()), prefix);
    EXPECT_GT(message.size(), prefix.size());
    EXPECT_FALSE(list->active());
}

TEST_F(ToolDirectory, CloseCreatesTheCatalogueFileReadableByEverybody) {
    writeFile(templateFile(), catalogueHeader);
    lenscatalogue::loadAtStart(*list, toolDir());
    list->append();
    list->setValue("Lens", QStringLiteral("Manual 50mm f/1.4"));
    list->post();
    EXPECT_TRUE(lenscatalogue::saveAtClose(*list, toolDir()));
    // Only the description was set, so the other five columns are written empty: hence five
    // commas.
    EXPECT_EQ(readFile(catalogueFile()), catalogueHeader + "Manual 50mm f/1.4,,,,,\n");
    EXPECT_EQ(readFile(templateFile()), catalogueHeader);

    // The mask can only be read by setting a new one, so it is set to 0 and put back at once.
    const mode_t mask = umask(0);
    umask(mask);
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(catalogueFile()).constData(), &info), 0);
    // The process mask still applies: with a mask of 022, for example, the expected mode is 0644.
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST_F(ToolDirectory, ClosingAClosedCatalogueLeavesTheFileAlone) {
    // These column names are not the catalogue's, so the load must fail and leave the list closed.
    // Saving then has to return false: writing would replace the user's data with nothing.
    const QByteArray unreadable = "Obiettivo;Apertura\nManual;1.4\n";
    writeFile(catalogueFile(), unreadable);
    EXPECT_NE(messageOf([&] { lenscatalogue::loadAtStart(*list, toolDir()); }), "<no error>");
    EXPECT_FALSE(lenscatalogue::saveAtClose(*list, toolDir()));
    EXPECT_EQ(readFile(catalogueFile()), unreadable);
}

TEST_F(ToolDirectory, ClearingDropsEveryLensAndWritesNothingUntilClose) {
    const QByteArray lenses = catalogueHeader + "A,1\nB,2\n";
    writeFile(templateFile(), catalogueHeader);
    writeFile(catalogueFile(), lenses);
    lenscatalogue::loadAtStart(*list, toolDir());
    // A record is left pending on purpose, so that clearing is shown to drop unsaved input as well
    // as the two stored lenses.
    list->append();
    list->setValue("Lens", QStringLiteral("Being typed"));

    lenscatalogue::clearList(*list, toolDir());
    EXPECT_TRUE(list->active());
    EXPECT_FALSE(list->pending());
    EXPECT_EQ(list->recordCount(), 0);
    EXPECT_FALSE(list->hasCurrent());
    EXPECT_EQ(readFile(catalogueFile()), lenses);

    EXPECT_TRUE(lenscatalogue::saveAtClose(*list, toolDir()));
    EXPECT_EQ(readFile(catalogueFile()), catalogueHeader);
}

TEST_F(ToolDirectory, ClearingWithoutTheTemplateLeavesTheCatalogueClosedAndTheFileKept) {
    const QByteArray lenses = catalogueHeader + "A,1\n";
    // No template is written: clearing closes the old list and then fails to open the empty one.
    // The later close must not treat that closed list as an empty catalogue, or the stored lens
    // would be lost.
    writeFile(catalogueFile(), lenses);
    lenscatalogue::loadAtStart(*list, toolDir());
    EXPECT_EQ(
        messageOf([&] { lenscatalogue::clearList(*list, toolDir()); }),
        "Unable to open file \"" + templateFile().toStdString() + "\": No such file or directory");
    EXPECT_FALSE(list->active());
    EXPECT_FALSE(lenscatalogue::saveAtClose(*list, toolDir()));
    EXPECT_EQ(readFile(catalogueFile()), lenses);
}

// Runs `action` with the file permissions of an ordinary user, also when the tests run as root.
void asOrdinaryUser(const std::function<void()>& action) {
    // Root passes permission checks whatever the mode bits say. Only the effective id is changed,
    // so the process can return to root afterwards. FAIL() leaves this function, so the action
    // does not run if the switch fails.
    const bool root = geteuid() == 0;
    if (root && seteuid(65534) != 0) FAIL() << "cannot drop privileges";
    action();
    if (root && seteuid(0) != 0) FAIL() << "cannot regain privileges";
}

TEST_F(ToolDirectory, ReadOnlyToolDirectoryReportsEveryCloseAndKeepsTheFile) {
    const QByteArray lenses = catalogueHeader + "A,1\n";
    writeFile(catalogueFile(), lenses);
    lenscatalogue::loadAtStart(*list, toolDir());
    list->edit();
    list->setValue("Fnumber", QStringLiteral("2"));
    list->post();

    // Under root the directory belongs to root and the switched user falls under the "other" bits;
    // in an ordinary run the owner bits count. Both sets allow reading and entering but no new
    // files.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadOther | QFileDevice::ExeOther);
    std::string first, second;
    asOrdinaryUser([&] {
        // Two closes in a row show that a failed save does not count as done: the second tries
        // again and gives the same error.
        first = messageOf([&] { lenscatalogue::saveAtClose(*list, toolDir()); });
        second = messageOf([&] { lenscatalogue::saveAtClose(*list, toolDir()); });
    });
    // Write permission must come back before the fixture ends, or the temporary directory could
    // not be emptied and removed.
    QFile::setPermissions(dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const std::string expected =
        "Unable to create file \"" + catalogueFile().toStdString() + "\": Permission denied";
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, expected);
    // After the failed saves the changed value survives in memory while the file keeps the old
    // one.
    EXPECT_TRUE(list->active());
    EXPECT_EQ(list->asString("Fnumber"), "2");
    EXPECT_EQ(readFile(catalogueFile()), lenses);
}

}  // namespace
