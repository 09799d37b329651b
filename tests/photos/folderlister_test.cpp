/*
 * Runs FolderLister against real folders built in a temporary directory, checking which entries it
 * lists, in what order, and when it reads them. Expected lists are either written out by hand or
 * worked out separately from a raw readdir pass and strcoll. Sorting depends on the C library's
 * collation, which is shared by the whole process, so tests that change it do so through
 * ScopedCollation, which puts the old one back. The last test checks the hidden-name rule alone,
 * without a folder.
 */
#include <algorithm>
#include <clocale>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "photos/folderlister.h"
#include "support/testsupport.h"

using testsupport::writeFile;

namespace {

// The names of a folder in the order the system hands them out.
QStringList readOrder(const QString& folder) {
    // The result still holds "." and "..", so callers that compare it with the lister's names
    // remove them first. A folder that cannot be opened gives an empty list.
    QStringList names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) names << QFile::decodeName(entry->d_name);
    ::closedir(dir);
    return names;
}

// Sets the collation of the C library for one scope; false when the system lacks the locale.
class ScopedCollation {
  public:
    // A null locale only queries the current setting. The answer is copied into old_ because a
    // later setlocale may overwrite the string it points to.
    explicit ScopedCollation(const char* locale) : old_(std::setlocale(LC_COLLATE, nullptr)) {
        active_ = std::setlocale(LC_COLLATE, locale) != nullptr;
    }
    // Also correct when the locale was refused: a failed setlocale changes nothing, so this sets
    // the same collation again.
    ~ScopedCollation() { std::setlocale(LC_COLLATE, old_.c_str()); }
    bool active() const { return active_; }

  private:
    std::string old_;
    bool active_ = false;
};

// Upper-casing first takes case out of the comparison: "b.jpg" against "A.jpg" is compared as
// "B.JPG" against "A.JPG". The order is that of the LC_COLLATE in force at the call.
int collate(const QString& a, const QString& b) {
    return std::strcoll(a.toUpper().toUtf8().constData(), b.toUpper().toUtf8().constData());
}

// The fixed orders below are those of the "C" collation; the locale's own order is checked
// against strcoll further down.
// Checks the lister's list of dir, in the environment's locale first and then in whichever of
// the others the system offers: strictly in collation order, and of the names that upper-case
// alike, the one read first (in readdir's order) kept.
void expectCollatedWithCaseDuplicatesDropped(const QString& dir, const QStringList& readdirOrder) {
    QHash<QByteArray, QString> firstRead;
    for (const QString& name : readdirOrder) {
        const QByteArray upper = name.toUpper().toUtf8();
        // QHash::insert would replace an earlier value, so the check is what keeps the first
        // spelling. With "X.JPG" read before "x.jpg", both have the key "X.JPG" and the value
        // stays "X.JPG".
        if (!firstRead.contains(upper)) firstRead.insert(upper, name);
    }
    // A QHash has no useful order, so the names are sorted by plain string comparison, only to be
    // compared as a set below.
    QStringList kept = firstRead.values();
    kept.sort();

    for (const char* locale : {"", "C", "C.UTF-8", "en_US.UTF-8", "it_IT.UTF-8", "de_DE.UTF-8"}) {
        const ScopedCollation collation(locale);
        if (!collation.active()) continue;
        SCOPED_TRACE(std::setlocale(LC_COLLATE, nullptr));
        const QStringList listed = FolderLister::read(dir);
        // Strictly less, so neighbours that collate as equal fail too. Lists of one name or none
        // have no pair to check.
        for (qsizetype i = 1; i < listed.size(); ++i) {
            EXPECT_LT(collate(listed[i - 1], listed[i]), 0)
                << listed[i - 1].toStdString() << " | " << listed[i].toStdString();
        }
        // The order has been checked above; sorting a copy leaves only the question of whether the
        // right spellings were kept.
        QStringList listedSorted = listed;
        listedSorted.sort();
        EXPECT_EQ(listedSorted, kept);
    }
}

class FolderListerTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(sandbox.isValid()); }
    // mkpath also succeeds on an existing folder, so a second call with the same name returns the
    // same path, and recreates the folder if it was removed.
    QString folder(const QString& name) {
        const QString path = sandbox.path() + "/" + name;
        QDir().mkpath(path);
        return path;
    }
    static void touch(const QString& folder, const QStringList& names) {
        for (const QString& name : names) writeFile(folder + "/" + name, "x");
    }

    QTemporaryDir sandbox;
};

TEST_F(FolderListerTest, ListsPlainFilesSortedWithoutRegardToCase) {
    // The expected orders hold only in this collation. The loop variable c below hides this
    // object, but it stays alive to the end of the test.
    const ScopedCollation c("C");
    struct Case {
        const char* name;
        QStringList files;
        QStringList folders;
        QStringList expected;
    };
    // "...z" comes before "..odd.jpg" because their third characters compare as "." (46) and "O"
    // (79) once upper-cased.
    const std::vector<Case> cases = {
        {"example folder",
         {"a.jpg", "B.JPG", "c.NEF", "d.nef", "e.TIF", "f.tif", "g.CR3", "h.jpeg", "._i.ARW"},
         {"j.jpg"},
         {"a.jpg", "B.JPG", "c.NEF", "d.nef", "e.TIF", "f.tif", "g.CR3", "h.jpeg"}},
        {"case ignored in sorting", {"b.jpg", "A.jpg", "C.ARW"}, {}, {"A.jpg", "b.jpg", "C.ARW"}},
        {"hidden names",
         {".hidden.jpg", "..odd.jpg", ".x", "._y", "...z", "v."},
         {},
         {"...z", "..odd.jpg", "v."}},
        {"dots kept",
         {"trip.2021.jpg", "photo.jpg.bak", "README"},
         {},
         {"photo.jpg.bak", "README", "trip.2021.jpg"}},
        {"only folders", {}, {"x.jpg", "y"}, {}},
        {"empty", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = folder(c.name);
        touch(dir, c.files);
        // Some of these folders have photo-like names, so an entry's type has to decide, not its
        // extension.
        for (const QString& sub : c.folders) QDir().mkpath(dir + "/" + sub);
        EXPECT_EQ(FolderLister::read(dir), c.expected);
    }
}

TEST_F(FolderListerTest, OfNamesEqualButForCaseTheOneReadFirstStays) {
    const QString dir = folder("dups");
    touch(dir, {"x.jpg", "X.JPG", "X.jpg", "y.NEF", "Y.nef", "z.tif"});
    // Which spelling comes first depends on the file system, so the expectation is taken from the
    // folder itself and relies on a second read giving the same order.
    const QStringList order = readOrder(dir);
    const auto firstOf = [&](const QStringList& spellings) {
        for (const QString& name : order) {
            if (spellings.contains(name)) return name;
        }
        return QString();
    };
    const QStringList expected = {firstOf({"x.jpg", "X.JPG", "X.jpg"}), firstOf({"y.NEF", "Y.nef"}),
                                  "z.tif"};
    EXPECT_EQ(FolderLister::read(dir), expected);
}

TEST_F(FolderListerTest, FollowsLinksAndSkipsWhatIsNoPlainFile) {
    const QString dir = folder("links");
    const QString target = folder("targets");
    touch(target, {"photo.NEF"});
    touch(dir, {"plain.jpg"});
    // QFile::link takes the target first, then the link's name. This one leads to a plain file and
    // is expected under its own name, "x.NEF", not the target's.
    QFile::link(target + "/photo.NEF", dir + "/x.NEF");
    QFile::link(target + "/gone.NEF", dir + "/dangling.NEF");
    QFile::link(target, dir + "/folderlink.jpg");
    QFile::link("/dev/null", dir + "/device.jpg");
    // A link to itself cannot be resolved, so looking up its type fails, as it does for the
    // dangling link.
    QFile::link(dir + "/loop.jpg", dir + "/loop.jpg");
    // An ordinary open of a FIFO for reading waits for a writer, so a lister that opened entries
    // to examine them would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir + "/fifo.jpg").constData(), 0600), 0);

    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(dir + "/socket.jpg");
    // Strictly less leaves room for the terminating zero, which memcpy does not copy; it comes
    // from the zero-initialised address.
    ASSERT_LT(std::size_t(socketPath.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, socketPath.constData(), std::size_t(socketPath.size()));
    // bind creates the entry in the folder, and it remains after the descriptor is closed.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(sock);

    EXPECT_EQ(FolderLister::read(dir), QStringList({"plain.jpg", "x.NEF"}));
}

TEST_F(FolderListerTest, FolderThatCannotBeReadGivesNoNames) {
    const QString dir = folder("present");
    touch(dir, {"a.jpg"});
    // Three failures: a path that does not exist, a plain file, and the same file with a trailing
    // slash.
    for (const QString& path : {sandbox.path() + "/missing", dir + "/a.jpg", dir + "/a.jpg/"})
        EXPECT_TRUE(FolderLister::read(path).isEmpty()) << path.toStdString();
}

TEST_F(FolderListerTest, FollowsTheLocaleCollationOnManyNames) {
    const QString dir = folder("many");
    // The fixed seed repeats the same names on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random(20240611);
    const QString alphabet = QStringLiteral("aAbBzZ09_-. éÉüÜßøØ");
    std::uniform_int_distribution<int> length(1, 6);
    std::uniform_int_distribution<int> pick(0, int(alphabet.size()) - 1);
    QStringList names;
    for (int i = 0; i < 3000; ++i) {
        QString name;
        for (int n = length(random); n > 0; --n) name += alphabet.at(pick(random));
        // A leading dot could make a name hidden, or "." or "..", which the expected list does not
        // filter out. ".a" becomes "x.a".
        if (name.startsWith('.')) name.prepend('x');
        if (names.contains(name)) continue;
        names << name;
        writeFile(dir + "/" + name, "x");
    }
    QStringList order = readOrder(dir);
    order.removeAll(".");
    order.removeAll("..");
    // Confirms that each name became a file of its own; a file system that ignores case would
    // merge some and stop the test here.
    ASSERT_EQ(order.size(), names.size());

    expectCollatedWithCaseDuplicatesDropped(dir, order);
}

// Camera and holiday names share long beginnings: the order and the dropping of case duplicates
// must rest on the whole name, not on its first bytes.
TEST_F(FolderListerTest, LongNamesThatShareTheirBeginningSortByTheWholeName) {
    const QString dir = folder("long");
    QStringList names;
    for (const QString& stem : {QStringLiteral("Vacanze estate 2023 - Dolomiti "),
                                QStringLiteral("vacanze estate 2023 - dolomiti "),
                                QStringLiteral("Vacanze estate 2023 - Dolomiti è "),
                                QStringLiteral("DSC_0001"), QStringLiteral("DSC_000")}) {
        // Thirty names, but twenty once upper-cased: the first two stems differ only in case, as
        // do the tails "b.NEF" and "B.nef".
        for (const char* tail : {"1.jpg", "10.jpg", "2.JPG", "b.NEF", "B.nef", "É.TIF"})
            names << stem + tail;
    }
    touch(dir, names);
    QStringList order = readOrder(dir);
    order.removeAll(".");
    order.removeAll("..");
    expectCollatedWithCaseDuplicatesDropped(dir, order);
}

TEST_F(FolderListerTest, ReadsTheFolderAtEverySetting) {
    const QString one = folder("one");
    const QString two = folder("two");
    touch(one, {"a.jpg"});
    touch(two, {"b.jpg"});

    FolderLister lister;
    EXPECT_FALSE(lister.hasRead());
    EXPECT_TRUE(lister.items().isEmpty());
    lister.setDirectory(one);
    EXPECT_TRUE(lister.hasRead());
    EXPECT_EQ(lister.directory(), one);
    EXPECT_EQ(lister.items(), QStringList({"a.jpg"}));

    touch(one, {"c.jpg"});
    lister.setDirectory(one);  // the same value: read again
    EXPECT_EQ(lister.items(), QStringList({"a.jpg", "c.jpg"}));

    // Once the folder is gone, setting it again must empty the list rather than keep the old
    // names, while directory() still returns the value set.
    ASSERT_TRUE(QDir(one).removeRecursively());
    lister.setDirectory(one);
    EXPECT_EQ(lister.directory(), one);
    EXPECT_TRUE(lister.items().isEmpty());

    touch(folder("one"), {"d.jpg"});
    lister.setDirectory(one);
    EXPECT_EQ(lister.items(), QStringList({"d.jpg"}));

    lister.setDirectory(two);
    EXPECT_EQ(lister.items(), QStringList({"b.jpg"}));
}

TEST_F(FolderListerTest, EmptyValueIsReadOnFirstUseAsTheRootFolder) {
    FolderLister lister;
    lister.setDirectory(QString());
    EXPECT_TRUE(lister.hasRead());
    EXPECT_EQ(lister.directory(), QString());
    // The root's contents differ between systems, so the expectation is a second live read.
    EXPECT_EQ(lister.items(), FolderLister::read("/"));
}

TEST(HiddenName, TwoOrMoreCharactersStartingWithOneDot) {
    struct Case {
        QString name;
        bool hidden;
    };
    // The second character decides: ".a" is hidden, but "..a" and "..." are not, and a lone "." is
    // too short.
    const std::vector<Case> cases = {
        {"", false},    {".", false},  {"..", false}, {".a", true},   {"._i.ARW", true},
        {"..a", false}, {"a.", false}, {"a", false},  {".jpg", true}, {"...", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isHiddenName(c.name), c.hidden) << c.name.toStdString();
}

}  // namespace
