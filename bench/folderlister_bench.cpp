// Listing a folder of 100,000 files: the folder lister against a bare listing of the same folder
// (readdir, stat of each entry, sort of the names), in the same run. Goal: at most 1.5 times the
// bare listing's time.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "photos/folderlister.h"

namespace {

std::size_t bareListing(const QByteArray& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.constData());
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

// The best of a few rounds, so that a busy moment of the machine does not decide.
template <typename F>
qint64 bestOf(int rounds, F&& run) {
    qint64 best = -1;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        const qint64 elapsed = timer.nsecsElapsed();
        if (best < 0 || elapsed < best) best = elapsed;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir sandbox;
    if (!sandbox.isValid()) return 2;
    const QByteArray folder = QFile::encodeName(sandbox.path());
    const char* kinds[] = {".jpg", ".NEF", ".CR2", ".tif", ".JPG", ".ARW"};
    for (int i = 0; i < count; ++i) {
        const std::string name = folder.toStdString() + "/" + (i % 3 ? "DSC_" : "img ") +
                                 std::to_string((i * 7919) % 1000003) + kinds[i % 6];
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd < 0) return 2;
        ::close(fd);
    }

    std::size_t bare = 0, listed = 0;
    bareListing(folder);  // warm the folder into the cache for both
    const qint64 bareTime = bestOf(5, [&] { bare = bareListing(folder); });
    const qint64 listerTime =
        bestOf(5, [&] { listed = std::size_t(FolderLister::read(sandbox.path()).size()); });
    const double ratio = double(listerTime) / double(bareTime);
    std::printf(
        "locale %s, %zu files: bare listing %.1f ms, folder lister %.1f ms (%zu names), "
        "ratio %.2f (goal <= 1.50)\n",
        std::setlocale(LC_COLLATE, nullptr), bare, bareTime / 1e6, listerTime / 1e6, listed, ratio);
    return ratio <= 1.5 ? 0 : 1;
}
