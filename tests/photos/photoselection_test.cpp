/*
 * Checks the photo list, its ticks and the count derived from them against real files in a
 * temporary folder. A scan with a folder refills the list, drops ticks and selection, and
 * recounts; a scan with nullopt leaves the state alone. Ticks set on the list afterwards reach the
 * count when recount() runs, so the tests tick, recount and then compare. The PhotoListModel tests
 * use a PhotoList alone and watch its signals, which keep the user's ticks apart from the
 * program's.
 */
#include <optional>
#include <vector>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "photos/folderlister.h"
#include "photos/photolist.h"
#include "photos/photoselection.h"
#include "support/testsupport.h"

using testsupport::writeFile;

namespace {

// A listed photo's path, and the paths of the ticked ones in list order, as the program builds
// them.
QString photoPath(const PhotoSelection& selection, int row) {
    // The list holds bare file names, so the path depends on the directory the lister read last.
    return listedPath(selection.lister().directory(), selection.photos().name(row));
}
QStringList checkedPaths(const PhotoSelection& selection) {
    QStringList paths;
    for (int row = 0; row < selection.photos().count(); ++row)
        if (selection.photos().isChecked(row)) paths << photoPath(selection, row);
    return paths;
}

// GoogleTest builds a new fixture for each test, so no files, ticks or captions carry over from
// one test to the next. Loops inside one test do share the selection.
class PhotoSelectionTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running without a folder to work in.
    void SetUp() override { ASSERT_TRUE(sandbox.isValid()); }
    // Files are added to whatever the folder already holds, since mkpath also succeeds on an
    // existing path. The content is a single "x": listing goes by name, so no real image is
    // needed.
    QString folder(const QString& name, const QStringList& files) {
        const QString path = sandbox.path() + "/" + name;
        QDir().mkpath(path);
        for (const QString& file : files) writeFile(path + "/" + file, "x");
        return path;
    }
    // Ticks by the program's route, which does not emit tickedByUser. The count is stale until
    // recount() is called.
    void tick(const QList<int>& rows) {
        for (int row : rows) selection.photos().setChecked(row, true);
    }

    QTemporaryDir sandbox;
    PhotoSelection selection;
};

// Extensions match by exact spelling: a.jpg and c.NEF are listed, while B.JPG, d.nef, f.tif and
// h.jpeg are not. ._i.ARW is left out although its extension is accepted.
TEST_F(PhotoSelectionTest, ListsTheAcceptedPhotosOfTheChosenFolder) {
    struct Case {
        const char* name;
        QStringList files;
        QStringList listed;
    };
    // In the dots case only the last extension counts, and a name needs something before it, so
    // .jpg and jpg are left out. In the sorting case a comparison by character code would put
    // C.ARW before b.jpg; ignoring case gives A, b, C.
    const std::vector<Case> cases = {
        {"example",
         {"a.jpg", "B.JPG", "c.NEF", "d.nef", "e.TIF", "f.tif", "g.CR3", "h.jpeg", "._i.ARW"},
         {"a.jpg", "c.NEF", "e.TIF", "g.CR3"}},
        {"every accepted extension",
         {"l.jpg", "k.ARW", "j.CR2", "i.NEF", "h.RAF", "g.ORF", "f.CRW", "e.CR3", "d.X3F", "c.RW2",
          "b.RWL", "a.TIF"},
         {"a.TIF", "b.RWL", "c.RW2", "d.X3F", "e.CR3", "f.CRW", "g.ORF", "h.RAF", "i.NEF", "j.CR2",
          "k.ARW", "l.jpg"}},
        {"dots in names", {"trip.2021.jpg", "photo.jpg.bak", ".jpg", "jpg"}, {"trip.2021.jpg"}},
        {"sorted without case", {"b.jpg", "A.jpg", "C.ARW"}, {"A.jpg", "b.jpg", "C.ARW"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = folder(c.name, c.files);
        // A directory with an accepted name must not be listed as a photo, so it is missing from
        // every expected list.
        QDir().mkpath(dir + "/j.jpg");
        // The same selection serves all cases, so each scan must also replace the names of the
        // case before.
        EXPECT_TRUE(selection.scan(dir));
        EXPECT_EQ(selection.photos().names(), c.listed);
        EXPECT_EQ(selection.chosenFolder(), dir);
        for (int row = 0; row < selection.photos().count(); ++row) {
            EXPECT_FALSE(selection.photos().isChecked(row));
            EXPECT_EQ(photoPath(selection, row), dir + "/" + c.listed[row]);
        }
    }
}

TEST_F(PhotoSelectionTest, CancelledChoiceChangesNothing) {
    // nullopt stands for a folder choice the user cancelled; the false result says that nothing
    // was read.
    EXPECT_FALSE(selection.scan(std::nullopt));
    EXPECT_FALSE(selection.lister().hasRead());  // the root folder is not listed either
    EXPECT_EQ(selection.photos().count(), 0);
    // The starting caption has a different wording from the one recount() writes, so this also
    // shows that no recount has run.
    EXPECT_EQ(selection.count().caption, QStringLiteral("Foto selezionate: 0"));

    const QString dir = folder("photos", {"a.jpg", "b.NEF", "c.TIF"});
    selection.scan(dir);
    tick({0, 2});
    selection.photos().setSelected(1);
    selection.recount();
    // Added after the scan, so a cancelled choice that read the folder again would show a fourth
    // name.
    writeFile(dir + "/d.jpg", "x");

    EXPECT_FALSE(selection.scan(std::nullopt));
    EXPECT_EQ(selection.photos().names(), QStringList({"a.jpg", "b.NEF", "c.TIF"}));
    EXPECT_TRUE(selection.photos().isChecked(0));
    EXPECT_TRUE(selection.photos().isChecked(2));
    EXPECT_EQ(selection.photos().selected(), 1);
    EXPECT_EQ(selection.count().checkedcount, 2);
    EXPECT_EQ(selection.chosenFolder(), dir);
}

TEST_F(PhotoSelectionTest, RecountShowsTheTicks) {
    struct Case {
        QList<int> ticked;
        qint32 count;
    };
    const std::vector<Case> cases = {{{}, 0}, {{1}, 1}, {{0, 3}, 2}, {{0, 1, 2, 3}, 4}};
    const QString dir = folder("photos", {"a.jpg", "b.NEF", "c.ARW", "d.TIF"});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ticked.size() << " ticked");
        // Scanning again clears the ticks of the case before; otherwise row 1 would still be
        // ticked when {0, 3} is tried and the count would be 3 instead of 2.
        selection.scan(dir);
        tick(c.ticked);
        const PhotoCount& count = selection.recount();
        EXPECT_EQ(count.checkedcount, c.count);
        EXPECT_EQ(count.caption, "Elementi selezionati: " + QString::number(c.count));
        QStringList paths;
        // The cases give their rows in ascending order, so these paths come out in the list order
        // that checkedPaths() uses.
        for (int row : c.ticked) paths << photoPath(selection, row);
        EXPECT_EQ(checkedPaths(selection), paths);
    }
}

TEST_F(PhotoSelectionTest, UntickingEverythingCountsZero) {
    const QString dir = folder("photos", {"a.jpg", "b.jpg"});
    selection.scan(dir);
    tick({0, 1});
    EXPECT_EQ(selection.recount().caption, QStringLiteral("Elementi selezionati: 2"));
    selection.photos().setChecked(0, false);
    selection.photos().setChecked(1, false);
    // Coming back to zero keeps the recount wording and does not restore the caption of a fresh
    // selection.
    EXPECT_EQ(selection.recount().caption, QStringLiteral("Elementi selezionati: 0"));
}

TEST_F(PhotoSelectionTest, ScanRecountsSoTheCountMatchesTheTicksShown) {
    const QString dir = folder("photos", {"a.jpg", "b.NEF", "c.TIF"});
    selection.scan(dir);
    tick({0, 1, 2});
    ASSERT_EQ(selection.recount().checkedcount, 3);
    selection.photos().setSelected(2);

    // Three ticks and a selected row exist at this point. The checks below read count() without
    // calling recount(), so the scan itself has to bring the count back to 0.
    EXPECT_TRUE(selection.scan(dir));
    EXPECT_EQ(selection.count().checkedcount, 0);
    EXPECT_EQ(selection.count().caption, QStringLiteral("Elementi selezionati: 0"));
    EXPECT_EQ(selection.photos().selected(), -1);
    EXPECT_TRUE(checkedPaths(selection).isEmpty());
}

// Every choice reads the folder, the same one included: a photo added meanwhile is listed, and a
// folder deleted and made again lists only its new photos.
TEST_F(PhotoSelectionTest, SameFolderAgainIsReadAgain) {
    const QString dir = folder("photos", {"a.jpg"});
    selection.scan(dir);
    tick({0});
    writeFile(dir + "/b.jpg", "x");

    EXPECT_TRUE(selection.scan(dir));
    EXPECT_EQ(selection.photos().names(), QStringList({"a.jpg", "b.jpg"}));
    // The tick on a.jpg does not survive the new reading, even though the file is still there.
    EXPECT_FALSE(selection.photos().isChecked(0));
    EXPECT_EQ(selection.count().checkedcount, 0);

    ASSERT_TRUE(QDir(dir).removeRecursively());
    folder("photos", {"c.NEF"});
    EXPECT_TRUE(selection.scan(dir));
    EXPECT_EQ(selection.photos().names(), QStringList({"c.NEF"}));
    EXPECT_EQ(photoPath(selection, 0), dir + "/c.NEF");
}

TEST_F(PhotoSelectionTest, AnalogueEntriesStayDisabledWhateverTheExtensions) {
    for (const QStringList& files :
         {QStringList{"a.jpg", "b.NEF", "c.TIF"}, QStringList{"a.ARW"}, QStringList{}}) {
        SCOPED_TRACE(files.join(' ').toStdString());
        // The folder name is built from the file names, so each set gets its own folder; the empty
        // set gets "_set".
        const QString dir = folder(files.join('_') + "_set", files);
        selection.scan(dir);
        // An empty list has no row 0 to tick.
        tick(files.isEmpty() ? QList<int>{} : QList<int>{0});
        EXPECT_FALSE(selection.recount().analog);
    }
}

TEST_F(PhotoSelectionTest, MissingFolderEmptiesTheList) {
    selection.scan(folder("photos", {"a.jpg"}));
    // A folder that cannot be found still counts as a choice: scan returns true, empties the list
    // and recounts, unlike the cancelled choice.
    EXPECT_TRUE(selection.scan(sandbox.path() + "/missing"));
    EXPECT_EQ(selection.photos().count(), 0);
    EXPECT_EQ(selection.count().caption, QStringLiteral("Elementi selezionati: 0"));
}

// After a run: the written photos are unticked and none is selected. When every ticked photo was
// written the count drops to 0 and the caption stays; otherwise the rest stay ticked and recounted.
TEST_F(PhotoSelectionTest, ApplyingAnUpdateUnticksTheWrittenPhotos) {
    for (const bool allWritten : {true, false}) {
        SCOPED_TRACE(allWritten ? "all written" : "one failed");
        // On the second pass the folder already holds the same three files, and the scan clears
        // what the first pass left.
        selection.scan(folder("photos", {"a.jpg", "b.jpg", "c.jpg"}));
        tick({0, 2});
        selection.photos().setSelected(2);
        // Puts 2 in the caption before the update. That is the number which must remain when all
        // photos were written, while checkedcount falls to 0.
        selection.recount();
        // Takes the rows that were written and whether those were all the ticked ones. With {0}
        // and false, row 2 stays ticked and the recount gives 1.
        selection.applyUpdate(allWritten ? QList<int>{0, 2} : QList<int>{0}, allWritten);
        EXPECT_EQ(selection.photos().selected(), -1);
        EXPECT_EQ(selection.photos().count(), 3);
        if (allWritten) {
            EXPECT_EQ(selection.count().checkedcount, 0);
            EXPECT_EQ(selection.count().caption, QStringLiteral("Elementi selezionati: 2"));
            EXPECT_TRUE(checkedPaths(selection).isEmpty());
        } else {
            EXPECT_EQ(selection.count().checkedcount, 1);
            EXPECT_EQ(selection.count().caption, QStringLiteral("Elementi selezionati: 1"));
            EXPECT_FALSE(selection.photos().isChecked(0));
            EXPECT_TRUE(selection.photos().isChecked(2));
        }
    }
}

TEST(PhotoListModel, OnlyTicksFromTheViewAreAnnouncedAsTheUsers) {
    PhotoList list;
    list.add("a.jpg");
    list.add("b.NEF");
    QSignalSpy user(&list, &PhotoList::tickedByUser);
    QSignalSpy changed(&list, &PhotoList::dataChanged);

    // Setting the check state through setData is how a view passes on a click, so it emits
    // tickedByUser with the row.
    EXPECT_TRUE(list.setData(list.index(1), int(Qt::Checked), Qt::CheckStateRole));
    EXPECT_TRUE(list.isChecked(1));
    EXPECT_EQ(list.data(list.index(1), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    ASSERT_EQ(user.count(), 1);
    EXPECT_EQ(user.at(0).at(0).toInt(), 1);

    list.setChecked(0, true);
    list.uncheckAll();
    EXPECT_EQ(user.count(), 1);
    EXPECT_FALSE(list.isChecked(0));
    EXPECT_FALSE(list.isChecked(1));
    // Row 1 through setData, row 0 through setChecked, then both rows in uncheckAll make 4.
    // uncheckAll announces each row separately, unlike tickAll.
    EXPECT_EQ(changed.count(), 4);  // one per tick that really changed

    // Names cannot be edited through the model: the call is refused and the text stays.
    EXPECT_FALSE(list.setData(list.index(0), "renamed", Qt::EditRole));
    EXPECT_EQ(list.data(list.index(0), Qt::DisplayRole).toString(), QStringLiteral("a.jpg"));
    EXPECT_TRUE(list.flags(list.index(0)).testFlag(Qt::ItemIsUserCheckable));
    EXPECT_FALSE(list.flags(list.index(0)).testFlag(Qt::ItemIsEditable));
}

// Each command of the user on many ticks is one change: one tickedByUser and one dataChanged,
// whatever the number of photos it touches.
TEST(PhotoListModel, ManyTicksChangeAsOne) {
    enum Kind { Toggle, Range, All, None, Invert };
    struct Step {
        Kind kind;
        int row;  // the photo acted on (Toggle, Range)
        QList<bool> after;
        // The row where the next range starts, or -1 when there is none, as after a whole-list
        // command.
        int lastTicked;
    };
    // Each step starts from the ticks the previous one left, so the order matters. A range gives
    // every row from the last ticked one to the clicked one the clicked row's new state. With rows
    // 1, 2, 3 and 5 ticked and 5 the last, a range click on 2 unticks it and clears rows 2 to 5,
    // leaving only row 1.
    const std::vector<Step> steps = {
        {Range, 3, {0, 0, 0, 1, 0, 0}, 3},  // nothing ticked before: a plain toggle
        {Range, 1, {0, 1, 1, 1, 0, 0}, 1},
        {Toggle, 5, {0, 1, 1, 1, 0, 1}, 5},
        {Range, 2, {0, 1, 0, 0, 0, 0}, 2},  // upwards, unticking
        {Invert, -1, {1, 0, 1, 1, 1, 1}, -1},
        {Range, 4, {1, 0, 1, 1, 0, 1}, 4},  // after a whole-list command: a plain toggle
        {None, -1, {0, 0, 0, 0, 0, 0}, -1},
        {All, -1, {1, 1, 1, 1, 1, 1}, -1},
    };
    PhotoList list;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg"})
        list.add(QString::fromUtf8(name));
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE(i);
        // New spies for every step, so the counts below belong to that step alone.
        QSignalSpy user(&list, &PhotoList::tickedByUser);
        QSignalSpy changed(&list, &PhotoList::dataChanged);
        switch (step.kind) {
            case Toggle:
            case Range: {
                // The mode has to be set before setData, which reads it, and is switched off
                // afterwards so that it covers this one click.
                list.setTickingRange(step.kind == Range);
                const bool now = list.isChecked(step.row);
                // Passes the opposite of the current state, as a click on the tick box does.
                list.setData(list.index(step.row), int(now ? Qt::Unchecked : Qt::Checked),
                             Qt::CheckStateRole);
                list.setTickingRange(false);
                break;
            }
            case All:
                list.tickAll(true);
                break;
            case None:
                list.tickAll(false);
                break;
            case Invert:
                list.invertTicks();
                break;
        }
        QList<bool> ticks;
        for (int row = 0; row < list.count(); ++row) ticks << list.isChecked(row);
        EXPECT_EQ(ticks, step.after);
        EXPECT_EQ(list.lastTicked(), step.lastTicked);
        ASSERT_EQ(user.count(), 1);
        // The signal carries the clicked row, or -1 for a command on the whole list.
        EXPECT_EQ(user.at(0).at(0).toInt(), step.row);
        EXPECT_EQ(changed.count(), 1);
    }
    list.clear();
    EXPECT_EQ(list.lastTicked(), -1);
}

// The recount runs once per change however many photos changed, and is counted.
TEST_F(PhotoSelectionTest, CountsItsRecounts) {
    ASSERT_TRUE(selection.scan(folder("five", {"a.jpg", "b.NEF", "c.jpg", "d.TIF", "e.ARW"})));
    // Read after the scan, because the scan does a recount of its own. tickAll adds none, so the
    // single explicit call accounts for the difference of 1.
    const int before = selection.recounts();
    selection.photos().tickAll(true);
    EXPECT_EQ(selection.recount().checkedcount, 5);
    EXPECT_EQ(selection.recounts(), before + 1);
}

TEST(PhotoListModel, HoldsAtMostOneSelectedLine) {
    PhotoList list;
    QSignalSpy selected(&list, &PhotoList::selectedChanged);
    list.setSelected(0);  // nothing to select yet
    EXPECT_EQ(list.selected(), -1);
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) list.add(QString::fromUtf8(name));
    list.setSelected(2);
    list.setSelected(1);
    EXPECT_EQ(list.selected(), 1);
    // Rows run from 0 to 2 here; a row past the end clears the selection instead of keeping row 1.
    list.setSelected(3);
    EXPECT_EQ(list.selected(), -1);
    list.setSelected(0);
    list.clear();
    EXPECT_EQ(list.selected(), -1);
    EXPECT_EQ(list.rowCount(), 0);
    // The changes are 2, 1, -1, 0 and -1. The first call, on the empty list, left -1 as it was and
    // emitted nothing.
    EXPECT_EQ(selected.count(), 5);
}

}  // namespace

// A card of a long trip: every photo listed once, in order, each with its tick box working.
TEST_F(PhotoSelectionTest, AFolderOfFiftyThousandPhotosIsListedWhole) {
    const QString path = sandbox.path() + "/card";
    QDir().mkpath(path);
    constexpr int kPhotos = 50000;
    for (int i = 0; i < kPhotos; ++i) {
        // Five padded digits make text order equal to number order. Even numbers get jpg and odd
        // ones NEF, so the last, 49999, is a NEF.
        const QString name = QStringLiteral("DSC_%1.%2")
                                 .arg(i, 5, 10, QLatin1Char('0'))
                                 .arg(i % 2 ? QStringLiteral("NEF") : QStringLiteral("jpg"));
        QFile file(path + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    writeFile(path + "/notes.txt", "x");  // not a photo

    ASSERT_TRUE(selection.scan(path));
    const PhotoList& photos = selection.photos();
    ASSERT_EQ(photos.count(), kPhotos);
    EXPECT_EQ(photos.name(0), QStringLiteral("DSC_00000.jpg"));
    EXPECT_EQ(photos.name(kPhotos - 1), QStringLiteral("DSC_49999.NEF"));
    // Strictly ascending names rule out duplicates as well as disorder; with the count checked
    // above, no photo can be missing.
    for (int row = 1; row < kPhotos; ++row)
        ASSERT_LT(photos.name(row - 1), photos.name(row)) << row;

    // The last row is ticked first, to show that the paths follow list order and not the order of
    // ticking.
    selection.photos().setChecked(kPhotos - 1, true);
    selection.photos().setChecked(0, true);
    EXPECT_EQ(selection.recount().checkedcount, 2);
    EXPECT_EQ(checkedPaths(selection),
              (QStringList{path + "/DSC_00000.jpg", path + "/DSC_49999.NEF"}));
}
