// Faults while saving (a full disk half way, the program killed) and input far too large.

#include <csignal>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "catalogue/csvdataset.h"
#include "catalogue/jsonvalue.h"
#include "catalogue/lenscatalogue.h"
#include "catalogue/lenslist.h"
#include "support/testsupport.h"

namespace {

using testsupport::readFile;
using testsupport::writeFile;

const QByteArray kHeader = "Lens,Fnumber,MaxAperture,Focal,Focal35,Serial\n";

using testsupport::messageOf;

// A catalogue file of `count` lenses whose names start with `prefix`.
QByteArray catalogueBytes(const QByteArray& prefix, int count) {
    QByteArray bytes = kHeader;
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        bytes += prefix + " " + n + "mm f/2," + n + ",2," + n + "," + n + ",S" + n + "\n";
    }
    return bytes;
}

// Limits the size of any file this process writes and ignores the signal the limit raises, for
// as long as it lives.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(qint64 bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = rlim_t(bytes);
        active_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, handler_);
    }
    bool active() const { return active_; }

  private:
    rlimit saved_{};
    void (*handler_)(int) = nullptr;
    bool active_ = false;
};

class CatalogueFaults : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString& name) const { return dir.path() + "/" + name; }
    std::unique_ptr<CsvDataset> loaded(const QByteArray& bytes, const QString& name) {
        writeFile(path(name), bytes);
        auto list = lenscatalogue::makeList();
        list->loadFromCsvFile(path(name));
        QFile::remove(path(name));
        return list;
    }

    QTemporaryDir dir;
};

// The new file is written a few hundred bytes short of complete: the old one must stay whole.
TEST_F(CatalogueFaults, SaveThatFailsHalfWayLeavesTheOldFileByteForByte) {
    struct Row {
        const char* what;
        QString target;
        QByteArray old;
        std::function<void(CsvDataset&, const QString&)> save;
    };
    const QByteArray oldObi =
        "{\"Vecchio 28mm\":{\"lente\":\"Vecchio 28mm\",\"seriale\":\"\",\"apemax\":\"2.8\","
        "\"foc\":\"28\",\"foc35\":\"42\"}}";
    const Row rows[] = {
        {"catalogue save", "Lentara.csv", catalogueBytes("Vecchio", 20),
         [](CsvDataset& list, const QString& to) { list.saveToCsvFile(to); }},
        {"lens list export", "lenti.obi", oldObi,
         [](CsvDataset& list, const QString& to) { LensList::exportCatalogue(list, to); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto list = loaded(catalogueBytes("Nuovo", 300), "source.csv");
        // The size the new file would have, found by the same save over a copy of the old file.
        writeFile(path("probe"), row.old);
        row.save(*list, path("probe"));
        const qint64 newSize = QFile(path("probe")).size();
        ASSERT_GT(newSize, 4000);
        ASSERT_TRUE(QFile::remove(path("probe")));

        const QString target = path(row.target);
        writeFile(target, row.old);
        std::string message;
        {
            FileSizeLimit limit(newSize - 300);
            ASSERT_TRUE(limit.active());
            message = messageOf([&] { row.save(*list, target); });
        }
        EXPECT_EQ(message,
                  "Unable to create file \"" + target.toStdString() + "\": File too large");
        EXPECT_TRUE(readFile(target) == row.old);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{row.target});
        EXPECT_TRUE(list->active());
        EXPECT_EQ(list->recordCount(), 300);
        ASSERT_TRUE(QFile::remove(target));
    }
}

// A process that saves the old and the new catalogue in turn is killed at several moments: the
// file must always be one of the two, whole.
TEST_F(CatalogueFaults, KilledDuringASaveLeavesTheOldOrTheNewFileWhole) {
    auto oldList = loaded(catalogueBytes("Vecchio", 40000), "old.csv");
    auto newList = loaded(catalogueBytes("Nuovo", 45000), "new.csv");
    oldList->saveToCsvFile(path("old.csv"));
    newList->saveToCsvFile(path("new.csv"));
    const QByteArray oldBytes = readFile(path("old.csv"));
    const QByteArray newBytes = readFile(path("new.csv"));
    ASSERT_NE(oldBytes, newBytes);
    const QString target = path("Lentara.csv");

    int seenOld = 0;
    int seenNew = 0;
    for (const int savesBeforeKill : {0, 1, 2, 3, 5, 8, 13}) {
        SCOPED_TRACE(savesBeforeKill);
        writeFile(target, oldBytes);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            // New first, then old, without end; one byte announces each save begun.
            for (long i = 0;; ++i) {
                if (write(ready[1], "s", 1) != 1) _exit(2);
                try {
                    (i % 2 == 0 ? *newList : *oldList).saveToCsvFile(target);
                } catch (...) {
                    _exit(3);
                }
            }
        }
        close(ready[1]);
        char byte = 0;
        for (int i = 0; i <= savesBeforeKill; ++i) ASSERT_EQ(read(ready[0], &byte, 1), 1);
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        close(ready[0]);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

        const QByteArray found = readFile(target);
        const bool isOld = found == oldBytes;
        const bool isNew = found == newBytes;
        EXPECT_TRUE(isOld || isNew) << "a file of " << found.size() << " bytes";
        seenOld += isOld;
        seenNew += isNew;
        auto reread = lenscatalogue::makeList();
        reread->loadFromCsvFile(target);
        EXPECT_EQ(reread->recordCount(), isNew ? 45000 : 40000);
    }
    EXPECT_EQ(seenOld + seenNew, 7);
}

// Huge catalogue files load whole, cut to the field widths, or fail with a message.
TEST_F(CatalogueFaults, HugeCatalogueFilesLoadWithoutLoss) {
    struct Row {
        const char* what;
        std::function<QByteArray()> file;
        int records;
        QString firstLens;
        QString lastLens;
    };
    const Row rows[] = {
        {"a million lines",
         [] {
             QByteArray bytes = kHeader;
             bytes.reserve(16 * 1000 * 1000);
             for (int i = 1; i <= 1000000; ++i) bytes += "L" + QByteArray::number(i) + ",2\n";
             return bytes;
         },
         1000000, "L1", "L1000000"},
        {"a line of 100 MB",
         [] { return kHeader + QByteArray(100 * 1000 * 1000, 'x') + ",1\nDopo,2\n"; }, 2,
         QString(40, 'x'), "Dopo"},
        {"a quoted cell of 100 MB holding line ends",
         [] {
             QByteArray cell(100 * 1000 * 1000, 'y');
             for (qsizetype i = 1000; i < cell.size(); i += 1000) cell[i] = '\n';
             return kHeader + "'" + cell + "',1\nDopo,2\n";
         },
         2, QString(40, 'y'), "Dopo"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        writeFile(path("Lentara.csv"), row.file());
        auto list = lenscatalogue::makeList();
        const std::string message = messageOf([&] { list->loadFromCsvFile(path("Lentara.csv")); });
        ASSERT_EQ(message, "<no error>");
        ASSERT_EQ(list->recordCount(), row.records);
        EXPECT_EQ(list->fieldValue(0, lenscatalogue::Lens), FieldValue(row.firstLens));
        EXPECT_EQ(list->fieldValue(row.records - 1, lenscatalogue::Lens), FieldValue(row.lastLens));
    }
}

// Lens list files of 100 MB: one that is valid imports, one cut short is refused by the strict
// reader with its message and the catalogue stays as it was.
TEST_F(CatalogueFaults, HugeLensListFilesImportOrAreRefusedWithTheReadersMessage) {
    const QByteArray entry =
        "{\"Grande\":{\"lente\":\"Grande 50mm\",\"seriale\":\"\",\"apemax\":\"";
    QByteArray valid =
        entry + QByteArray(100 * 1000 * 1000, '9') + "\",\"foc\":\"50\",\"foc35\":\"75\"}}";
    struct Row {
        const char* what;
        QByteArray file;
        int added;           // -1: refused
        std::string message;  // when refused
    };
    const Row rows[] = {
        {"valid", valid, 1, ""},
        {"cut short", valid.left(valid.size() - 3), -1, "string exceeds end of line 1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        writeFile(path("grande.obi"), row.file);
        auto list = loaded(catalogueBytes("Vecchio", 3), "source.csv");
        JsonValue last;
        int added = -1;
        const std::string message =
            messageOf([&] { added = LensList::importFile(*list, path("grande.obi"), last); });
        if (row.added >= 0) {
            EXPECT_EQ(message, "<no error>");
            EXPECT_EQ(added, row.added);
            ASSERT_EQ(list->recordCount(), 4);
            EXPECT_EQ(list->fieldValue(3, lenscatalogue::Lens), FieldValue("Grande"));
            // The aperture is cut to its field's width.
            const FieldValue fnumber = list->fieldValue(3, lenscatalogue::Fnumber);
            ASSERT_TRUE(fnumber.has_value());
            EXPECT_LT(fnumber->size(), 1000);
            EXPECT_EQ(*fnumber, QString(fnumber->size(), '9'));
        } else {
            EXPECT_EQ(message, row.message);
            EXPECT_EQ(list->recordCount(), 3);
        }
    }
}

}  // namespace
