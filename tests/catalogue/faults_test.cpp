// Faults while saving (a full disk, a folder that cannot be written, the program killed) and
// input far too large.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "catalogue/lenscatalogue.h"
#include "catalogue/lenslist.h"
#include "formats/csvdataset.h"
#include "formats/jsonvalue.h"
#include "support/mount.h"
#include "support/testsupport.h"

namespace {

using testsupport::readFile;
using testsupport::writeFile;

using testsupport::catalogueHeader;

using testsupport::messageOf;
using testsupport::Mount;

// A catalogue file of `count` lenses whose names start with `prefix`.
QByteArray catalogueBytes(const QByteArray& prefix, int count) {
    QByteArray bytes = catalogueHeader;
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

std::string systemText(int error) { return std::strerror(error); }

// The message of `action` run by a user whom permission bits hold back: for the superuser, who
// writes wherever it likes, a child process that has become "nobody". Nothing when the superuser
// cannot become another user.
std::optional<std::string> messageAsUnprivilegedUser(const std::function<void()>& action) {
    if (::geteuid() != 0) return messageOf(action);
    int channel[2];
    if (::pipe(channel) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const gid_t nobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(2);
        const std::string message = messageOf(action);
        const bool sent =
            ::write(channel[1], message.data(), message.size()) == ssize_t(message.size());
        ::_exit(sent ? 0 : 3);
    }
    ::close(channel[1]);
    std::string message;
    char buffer[4096];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) message.append(buffer, n);
    ::close(channel[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return std::nullopt;
    return message;
}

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

using Save = std::function<void(CsvDataset&, const QString&)>;

struct SaveKind {
    const char* what;
    QString target;
    QByteArray old;
    Save save;
};

// The two saves users make, each onto an old file of its kind.
std::vector<SaveKind> bothSaves() {
    const QByteArray oldObi =
        "{\"Vecchio 28mm\":{\"lente\":\"Vecchio 28mm\",\"seriale\":\"\",\"apemax\":\"2.8\","
        "\"foc\":\"28\",\"foc35\":\"42\"}}";
    return {
        {"catalogue save", "Lentara.csv", catalogueBytes("Vecchio", 20),
         [](CsvDataset& list, const QString& to) { list.saveToCsvFile(to); }},
        {"lens list export", "lenti.obi", oldObi,
         [](CsvDataset& list, const QString& to) { LensList::exportCatalogue(list, to); }},
    };
}

// The new file is written a few hundred bytes short of complete: the old one must stay whole.
TEST_F(CatalogueFaults, SaveThatFailsHalfWayLeavesTheOldFileByteForByte) {
    for (const SaveKind& row : bothSaves()) {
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

// On a real file system: the disk fills up before the new file is complete, or the new file
// cannot be renamed into place. The old file stays byte for byte, the failure is reported and no
// new file is left behind.
TEST_F(CatalogueFaults, SaveOnAFullDiskOrARefusedRenameLeavesTheOldFileByteForByte) {
    const qint64 page = ::sysconf(_SC_PAGESIZE);
    const auto pages = [page](qint64 bytes) { return (bytes + page - 1) / page; };
    auto list = loaded(catalogueBytes("Nuovo", 1000), "source.csv");
    for (const SaveKind& kind : bothSaves()) {
        SCOPED_TRACE(kind.what);
        writeFile(path("probe"), kind.old);
        kind.save(*list, path("probe"));
        const qint64 newSize = QFile(path("probe")).size();
        ASSERT_GT(newSize, 3 * page);
        ASSERT_TRUE(QFile::remove(path("probe")));

        struct Fault {
            const char* what;
            qint64 diskPages;
            bool targetIsAMountPoint;  // rename() refuses to replace it
            int reason;
        };
        const Fault faults[] = {
            {"disk full in the last page of the new file",
             pages(kind.old.size()) + pages(newSize) - 1, false, ENOSPC},
            {"rename refused", pages(kind.old.size()) + pages(newSize) + 4, true, EBUSY},
        };
        for (const Fault& fault : faults) {
            SCOPED_TRACE(fault.what);
            const QString disk = path("disk");
            ASSERT_TRUE(QDir().mkpath(disk));
            const Mount tmpfs("lentara-test", disk, "tmpfs", 0,
                              "size=" + QByteArray::number(fault.diskPages * page));
            if (!tmpfs.failure().empty())
                GTEST_SKIP() << "a full disk is tried on a small tmpfs, which this machine does "
                                "not let the tests mount (it needs the superuser): "
                             << tmpfs.failure();
            const QString target = disk + "/" + kind.target;
            writeFile(target, kind.old);
            std::optional<Mount> bound;
            if (fault.targetIsAMountPoint) {
                bound.emplace(target, target, nullptr, MS_BIND);
                ASSERT_EQ(bound->failure(), "");
            }
            EXPECT_EQ(messageOf([&] { kind.save(*list, target); }),
                      "Unable to create file \"" + target.toStdString() +
                          "\": " + systemText(fault.reason));
            EXPECT_TRUE(readFile(target) == kind.old);
            EXPECT_EQ(QDir(disk).entryList(QDir::Files), QStringList{kind.target});
            EXPECT_EQ(list->recordCount(), 1000);
        }
    }
}

// Beside a folder that cannot be written, an existing file that can be written is rewritten in
// place; a file that cannot be written, or a new one, is refused with the system's reason.
TEST_F(CatalogueFaults, SaveBesideAFolderThatCannotBeWrittenRewritesAWritableFileInPlace) {
    ASSERT_TRUE(QFile::setPermissions(
        dir.path(), QFile::permissions(dir.path()) | QFile::ExeOther | QFile::ExeGroup));
    auto list = loaded(catalogueBytes("Nuovo", 30), "source.csv");
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    const QFile::Permissions folderReadOnly =
        readOnly | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    const QFile::Permissions writable =
        readOnly | QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    struct Case {
        const char* what;
        bool folderWritable;
        std::optional<QFile::Permissions> file;  // nothing: no file yet
        bool saved;
    };
    const Case cases[] = {
        {"writable file, read-only folder", false, writable, true},
        {"no file, read-only folder", false, std::nullopt, false},
        {"read-only file, writable folder", true, readOnly, false},
        {"read-only file, read-only folder", false, readOnly, false},
    };
    for (const SaveKind& kind : bothSaves()) {
        writeFile(path("probe"), kind.old);
        kind.save(*list, path("probe"));
        const QByteArray saved = readFile(path("probe"));
        ASSERT_TRUE(QFile::remove(path("probe")));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.what) + ", " + c.what);
            const QString folder = path("folder");
            const QString target = folder + "/" + kind.target;
            ASSERT_TRUE(QDir().mkpath(folder));
            if (c.file) {
                writeFile(target, kind.old);
                ASSERT_TRUE(QFile::setPermissions(target, *c.file));
            }
            ASSERT_TRUE(QFile::setPermissions(
                folder, c.folderWritable ? folderReadOnly | QFile::WriteOwner | QFile::WriteGroup |
                                               QFile::WriteOther
                                         : folderReadOnly));
            const std::optional<std::string> message =
                messageAsUnprivilegedUser([&] { kind.save(*list, target); });
            if (!message)
                GTEST_SKIP() << "permissions are tried as the user \"nobody\", which the "
                                "superuser could not become here";
            EXPECT_EQ(*message, c.saved ? "<no error>"
                                        : "Unable to create file \"" + target.toStdString() +
                                              "\": " + systemText(EACCES));
            EXPECT_EQ(QDir(folder).entryList(QDir::Files),
                      c.file ? QStringList{kind.target} : QStringList{});
            if (c.file) {
                EXPECT_TRUE(readFile(target) == (c.saved ? saved : kind.old));
            }
            ASSERT_TRUE(QFile::setPermissions(folder, folderReadOnly | QFile::WriteOwner));
            ASSERT_TRUE(QDir(folder).removeRecursively());
        }
    }
}

// A process that saves the old and the new catalogue in turn is killed at several moments: the
// file must always be one that a complete save leaves, whole. The same for exports onto one lens
// list file.
TEST_F(CatalogueFaults, KilledDuringASaveLeavesTheOldOrTheNewFileWhole) {
    struct Row {
        const char* what;
        int oldLenses, newLenses;
        Save save;
        std::function<int(const QString&)> lensesIn;
        // Lenses in the file after the old catalogue's save, then after each further save in turn.
        std::vector<int> lenses;
    };
    const Row rows[] = {
        {"catalogue save",
         40000,
         45000,
         [](CsvDataset& list, const QString& to) { list.saveToCsvFile(to); },
         [](const QString& from) {
             auto reread = lenscatalogue::makeList();
             reread->loadFromCsvFile(from);
             return reread->recordCount();
         },
         {40000, 45000, 40000}},
        // An export keeps the old file's other lenses, so the file grows to both catalogues.
        {"lens list export",
         4000,
         4500,
         [](CsvDataset& list, const QString& to) { LensList::exportCatalogue(list, to); },
         [](const QString& from) { return int(LensList::openFile(from).object().size()); },
         {4000, 8500, 8500}},
    };
    const QString target = path("target");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto oldList = loaded(catalogueBytes("Vecchio", row.oldLenses), "old.csv");
        auto newList = loaded(catalogueBytes("Nuovo", row.newLenses), "new.csv");
        // Every state a complete save leaves, found by the same saves without a kill.
        QFile::remove(target);
        std::vector<QByteArray> states;
        for (int i = 0; i < 3; ++i) {
            row.save(i % 2 == 0 ? *oldList : *newList, target);
            states.push_back(readFile(target));
        }
        ASSERT_NE(states[0], states[1]);
        ASSERT_NE(states[1], states[2]);

        // Killed as a save begins, or as soon as its new file is seen beside the old one.
        struct Moment {
            int savesBeforeKill;
            bool atTheNewFile;
        };
        const Moment moments[] = {{0, false}, {1, false},  {2, false}, {3, false}, {5, false},
                                  {8, false}, {13, false}, {0, true},  {1, true},  {2, true}};
        int seenWhole = 0;
        for (const Moment& moment : moments) {
            const int savesBeforeKill = moment.savesBeforeKill;
            SCOPED_TRACE(savesBeforeKill);
            SCOPED_TRACE(moment.atTheNewFile ? "at the new file" : "as the save begins");
            writeFile(target, states[0]);
            const int watch = inotify_init1(IN_CLOEXEC);
            ASSERT_GE(watch, 0);
            ASSERT_GE(
                inotify_add_watch(watch, QFile::encodeName(dir.path()).constData(), IN_CREATE), 0);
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
                        row.save(i % 2 == 0 ? *newList : *oldList, target);
                    } catch (...) {
                        _exit(3);
                    }
                }
            }
            close(ready[1]);
            char byte = 0;
            for (int i = 0; i <= (moment.atTheNewFile ? 0 : savesBeforeKill); ++i)
                ASSERT_EQ(read(ready[0], &byte, 1), 1);
            if (moment.atTheNewFile) {
                // The kill lands as the chosen save creates its new file. A save that makes no
                // new file lets three more saves begin and fails here.
                int created = 0;
                int begun = 1;
                while (created <= savesBeforeKill && begun < savesBeforeKill + 4) {
                    pollfd fds[2] = {{watch, POLLIN, 0}, {ready[0], POLLIN, 0}};
                    if (::poll(fds, 2, -1) <= 0) break;
                    if (fds[0].revents & POLLIN) {
                        alignas(inotify_event) char events[4096];
                        const ssize_t n = read(watch, events, sizeof events);
                        for (ssize_t at = 0; at < n;) {
                            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                            created += (event->mask & IN_CREATE) != 0;
                            at += ssize_t(sizeof(inotify_event) + event->len);
                        }
                    }
                    if ((fds[1].revents & POLLIN) && read(ready[0], &byte, 1) == 1) ++begun;
                }
                EXPECT_GT(created, savesBeforeKill) << "no new file beside the old one";
            }
            kill(child, SIGKILL);
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            close(ready[0]);
            close(watch);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

            const QByteArray found = readFile(target);
            const auto state = std::find(states.begin(), states.end(), found);
            EXPECT_TRUE(state != states.end()) << "a file of " << found.size() << " bytes";
            if (state == states.end()) continue;
            ++seenWhole;
            EXPECT_EQ(row.lensesIn(target), row.lenses[size_t(state - states.begin())]);
        }
        EXPECT_EQ(seenWhole, int(std::size(moments)));
    }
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
             QByteArray bytes = catalogueHeader;
             bytes.reserve(16 * 1000 * 1000);
             for (int i = 1; i <= 1000000; ++i) bytes += "L" + QByteArray::number(i) + ",2\n";
             return bytes;
         },
         1000000, "L1", "L1000000"},
        {"a line of 100 MB",
         [] { return catalogueHeader + QByteArray(100 * 1000 * 1000, 'x') + ",1\nDopo,2\n"; }, 2,
         QString(40, 'x'), "Dopo"},
        {"a quoted cell of 100 MB holding line ends",
         [] {
             QByteArray cell(100 * 1000 * 1000, 'y');
             for (qsizetype i = 1000; i < cell.size(); i += 1000) cell[i] = '\n';
             return catalogueHeader + "'" + cell + "',1\nDopo,2\n";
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
        int added;            // -1: refused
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
