// The folder scan as the window does it ("Seleziona Cartella" through to the photo list laid out
// and painted) against a bare listing of the same folder (read it, stat each name, sort the
// names), in the same run, on folders of 20,000 and 100,000 entries. Goals: the scan at most 1.5
// times the bare listing; the 100,000-entry scan at most 6 times the 20,000-entry one.
//
// "--memory" compares the peak resident memory of a window listing 100,000 photos with that of
// a window listing none, each in a process of its own ("--memory-child DIR"). Goal: at most 60 MB
// more.
#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QProcess>
#include <QTemporaryDir>

#include "app/dialogs.h"
#include "app/tform1.h"
#include "bench/benchsupport.h"
#include "bench/scripteddialogs.h"
#include "catalogue/lensfundatabase.h"
#include "photos/folderlister.h"
#include "photos/photoselection.h"
#include "tools/toolrunner.h"

namespace {

using benchsupport::median;
using benchsupport::timeMs;

void touch(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::close(fd) != 0) {
        std::perror(path.c_str());
        std::exit(2);
    }
}

// A camera folder of `count` entries, in an order unrelated to the names: mostly photos of the
// listed kinds, then side files, links to photos, dangling links, sub-folders, hidden files and
// names that differ from a photo's only in letter case. photosOnly: every entry a photo.
void makeFolder(const std::string& folder, int count, bool photosOnly) {
    static const char* const photoKinds[] = {"DSC_%06d.NEF", "IMG_%06d.jpg", "_MG_%06d.CR2",
                                             "DSCF%06d.RAF", "P%06d.ORF",    "IMG_%06d.CR3",
                                             "SDIM%06d.X3F", "P1%06d.RW2",   "scan %06d.TIF"};
    static const char* const otherKinds[] = {"DSC_%06d.xmp", "IMG_%06d.JPG", "MVI_%06d.MOV",
                                             "notes %06d.txt"};
    char name[64];
    const auto photoName = [&](int n) {
        std::snprintf(name, sizeof name, photoKinds[n % 9], n);
        return std::string(name);
    };
    for (int i = 0; i < count; ++i) {
        const int n = int((long(i) * 7919) % 1000003);  // scattered numbers
        const std::string base = folder + "/";
        const int kind = photosOnly ? 0 : i % 20;
        if (kind <= 12) {
            touch(base + photoName(n));
        } else if (kind <= 15) {
            std::snprintf(name, sizeof name, otherKinds[kind - 13], n);
            touch(base + name);
        } else if (kind == 16) {
            std::snprintf(name, sizeof name, "link %06d.NEF", n);
            if (::symlink(photoName(int((long(i - 4) * 7919) % 1000003)).c_str(),
                          (base + name).c_str()) != 0)
                std::exit(2);
        } else if (kind == 17) {
            std::snprintf(name, sizeof name, "gone %06d.jpg", n);
            if (::symlink("nowhere.jpg", (base + name).c_str()) != 0) std::exit(2);
        } else if (kind == 18) {
            std::snprintf(name, sizeof name, "roll %06d.jpg", n);
            if (::mkdir((base + name).c_str(), 0755) != 0) std::exit(2);
        } else if (i % 40 == 19) {
            std::snprintf(name, sizeof name, ".hidden %06d.jpg", n);
            touch(base + name);
        } else {
            // Same name as the photo made seven entries earlier, in lower case.
            std::string lower = photoName(int((long(i - 7) * 7919) % 1000003));
            for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
            touch(base + lower);
        }
    }
}

// The reference: read the folder, stat each name (links followed), keep the plain files, sort.
std::size_t bareListing(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    while (const dirent* entry = ::readdir(dir)) {
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode))
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names.size();
}

// A window made and shown as at start, in a tool folder holding the catalogue template.
struct Window {
    ScriptedDialogs dialogs;
    ToolRunner runner;
    LensfunDatabase lenses;
    TForm1 form;
    explicit Window(const QString& toolDir)
        : runner(toolDir), form(dialogs, toolDir, runner, lenses, [] { std::exit(3); }) {
        form.show();
        QCoreApplication::processEvents();
    }
};

// "Seleziona Cartella" answered with folder, then the list laid out and the window painted, as
// the event loop would do next. Returns the number of photos listed.
int scanInWindow(Window& window, const QString& folder) {
    window.dialogs.folder = folder;
    window.form.Button3Click();
    window.form.clb1->doItemsLayout();
    window.form.repaint();
    return window.form.clb1->model()->rowCount();
}

QString makeToolDir(const QTemporaryDir& sandbox) {
    const QString toolDir = sandbox.path() + "/tools/";
    QDir().mkpath(toolDir);
    QFile::copy(QStringLiteral(LENTARA_STAGE_DIR "/Lentara_empty.csv"),
                toolDir + "Lentara_empty.csv");
    return toolDir;
}

struct ScanTimes {
    double bare = 0, lister = 0, selection = 0, window = 0;
    std::size_t plainFiles = 0;
    int photos = 0;
};

ScanTimes measure(const QString& toolDir, const QString& folder, int rounds) {
    const std::string native = QFile::encodeName(folder).toStdString();
    std::vector<double> bare, lister, selection, window;
    ScanTimes result;
    bareListing(native);  // the folder into the cache, for both sides alike
    for (int round = 0; round < rounds; ++round) {
        // Alternating which side goes first, so neither always meets a warmer machine.
        const auto runBare = [&] {
            bare.push_back(timeMs([&] { result.plainFiles = bareListing(native); }));
        };
        if (round % 2 == 0) runBare();
        lister.push_back(timeMs([&] { FolderLister::read(folder); }));
        {
            PhotoSelection photos;
            selection.push_back(timeMs([&] { photos.scan(folder); }));
        }
        {
            Window shown(toolDir);
            window.push_back(timeMs([&] { result.photos = scanInWindow(shown, folder); }));
        }
        if (round % 2 == 1) runBare();
    }
    result.bare = median(bare);
    result.lister = median(lister);
    result.selection = median(selection);
    result.window = median(window);
    return result;
}

int memoryChild(const QString& folder) {
    QTemporaryDir sandbox;
    Window shown(makeToolDir(sandbox));
    const int photos = scanInWindow(shown, folder);
    QCoreApplication::processEvents();
    std::printf("%ld %d\n", benchsupport::peakRssKb(), photos);
    return 0;
}

// Peak memory of a child window listing the folder, in kilobytes (median of three processes).
double childPeakKb(const QString& folder, int* photos) {
    std::vector<double> peaks;
    for (int i = 0; i < 3; ++i) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {"--memory-child", folder});
        if (!child.waitForFinished(-1) || child.exitCode() != 0) {
            std::fprintf(stderr, "memory child failed: %s\n", child.readAllStandardError().data());
            std::exit(2);
        }
        const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
        peaks.push_back(fields.value(0).toDouble());
        *photos = fields.value(1).toInt();
    }
    return median(peaks);
}

int memoryMain(int count) {
    QTemporaryDir sandbox;
    const QString full = sandbox.path() + "/full";
    const QString empty = sandbox.path() + "/empty";
    QDir().mkpath(full);
    QDir().mkpath(empty);
    makeFolder(QFile::encodeName(full).toStdString(), count, true);
    int listed = 0, none = 0;
    const double fullKb = childPeakKb(full, &listed);
    const double emptyKb = childPeakKb(empty, &none);
    std::printf("peak resident memory: %d photos listed %.1f MB, empty list (%d) %.1f MB\n", listed,
                fullKb / 1024, none, emptyKb / 1024);
    char detail[96];
    std::snprintf(detail, sizeof detail, "%.1f MB with the empty list", emptyKb / 1024);
    return benchsupport::reportLimit("scan memory 100k", (fullKb - emptyKb) / 1024, 60, "MB",
                                     detail)
               ? 0
               : 1;
}

// For a profiler: only the window's scan, three times, with its steps timed apart.
int profileWindow(int count) {
    QTemporaryDir sandbox;
    const QString toolDir = makeToolDir(sandbox);
    const QString folder = sandbox.path() + "/folder";
    QDir().mkpath(folder);
    makeFolder(QFile::encodeName(folder).toStdString(), count, false);
    for (int round = 0; round < 3; ++round) {
        Window shown(toolDir);
        shown.dialogs.folder = folder;
        const double handler = timeMs([&] { shown.form.Button3Click(); });
        const double layout = timeMs([&] { shown.form.clb1->doItemsLayout(); });
        const double paint = timeMs([&] { shown.form.repaint(); });
        std::printf("handler %.1f ms, list layout %.1f ms, paint %.1f ms\n", handler, layout,
                    paint);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Only the collation follows the user's locale; numbers print the same everywhere.
    std::setlocale(LC_NUMERIC, "C");
    const QStringList arguments = app.arguments();
    if (arguments.value(1) == "--memory-child") return memoryChild(arguments.value(2));
    if (arguments.value(1) == "--memory") return memoryMain(100000);
    if (arguments.value(1) == "--profile-window") return profileWindow(arguments.value(2).toInt());

    const int rounds = 7;
    QTemporaryDir sandbox;
    const QString toolDir = makeToolDir(sandbox);
    bool met = true;
    std::vector<ScanTimes> times;
    for (const int count : {20000, 100000}) {
        const QString folder = sandbox.path() + QStringLiteral("/folder%1").arg(count);
        QDir().mkpath(folder);
        makeFolder(QFile::encodeName(folder).toStdString(), count, false);
        const ScanTimes t = measure(toolDir, folder, rounds);
        std::printf(
            "%d entries (%zu plain files, %d photos listed), medians of %d rounds:\n"
            "  bare listing %.1f ms | folder lister %.1f ms | lister + photo list %.1f ms | "
            "window scan %.1f ms\n",
            count, t.plainFiles, t.photos, rounds, t.bare, t.lister, t.selection, t.window);
        const std::string name = "scan " + std::to_string(count / 1000) + "k";
        met = benchsupport::reportRatio(name.c_str(), t.window, "bare listing", t.bare, 1.5) && met;
        times.push_back(t);
    }
    met = benchsupport::reportRatio("scan 100k / scan 20k", times[1].window, "scan 20k",
                                    times[0].window, 6.0) &&
          met;
    return met ? 0 : 1;
}
