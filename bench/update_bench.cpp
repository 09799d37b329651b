// The update run (UpdateRun with the real exiftool of the staged tool folder, one exiftool per
// processor core) against one exiftool started directly with the same arguments over the same
// photos, in alternating rounds, on copies of the same files: 500 small JPEG files (goal: at most
// 0.6 times the direct run) and 40 raw files of about 25 MB (at most 0.7 times). The run with its
// progress dialog shown from the start costs at most 2% more processor time than the same run
// without it.
// The undo: the update run of the 500 JPEG files keeping its undo snapshot against the same run
// without it (at most 1.10), and the undo of those photos against their update run (at most 1.1).
// Arguments: the number of rounds (5), and the photo count of the one set to run (both).
#include <cstdio>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "app/rundialogs.h"
#include "bench/benchsupport.h"
#include "metadata/undorun.h"
#include "metadata/updaterequest.h"
#include "metadata/updaterun.h"
#include "snapshot/undosnapshot.h"
#include "tests/photos/tifffixture.h"
#include "tools/toolrunner.h"
#include "writing/commandlinelimit.h"

extern char** environ;

namespace {

using benchsupport::median;
using benchsupport::timeMs;

// One kind of photo: how many, made how, and the goal for the run over them.
struct PhotoSet {
    const char* label;
    int count;
    QString (*name)(int i);
    QByteArray (*make)(int i);
    double goal;
};

QByteArray jpegPhoto(int i) {
    QImage picture(160, 120, QImage::Format_RGB32);
    picture.fill(QColor::fromHsv((i * 7) % 360, 160, 200));
    QPainter(&picture).fillRect(i % 120, i % 80, 40, 40, QColor::fromRgb(0x203040 * (i + 1)));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "JPG", 85)) std::exit(2);
    return bytes;
}

// A DNG-structured raw file of about 25 MB: a small JPEG preview and 4000 x 3200 16-bit pixels.
QByteArray rawPhoto(int i) {
    return tifffixture::rawWithPreview(jpegPhoto(i), QSize(160, 120), QSize(4000, 3200), "Marca",
                                       "Modello");
}

QString jpegName(int i) { return QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0')); }
QString rawName(int i) { return QStringLiteral("RAW_%1.NEF").arg(i, 4, 10, QLatin1Char('0')); }

const PhotoSet kSets[] = {
    {"500 JPEG", 500, jpegName, jpegPhoto, 0.6},
    {"40 RAW 25 MB", 40, rawName, rawPhoto, 0.7},
};

void makePhotos(const PhotoSet& set, const QString& folder) {
    QDir().mkpath(folder);
    for (int i = 0; i < set.count; ++i) {
        QFile file(folder + "/" + set.name(i));
        if (!file.open(QIODevice::WriteOnly) || file.write(set.make(i)) < 0) std::exit(2);
    }
}

void copyPhotos(const PhotoSet& set, const QString& from, const QString& to) {
    QDir(to).removeRecursively();
    QDir().mkpath(to);
    for (int i = 0; i < set.count; ++i) {
        if (!QFile::copy(from + "/" + set.name(i), to + "/" + set.name(i))) std::exit(2);
    }
}

UpdateRequest requestFor(const PhotoSet& set, const QString& folder) {
    UpdateRequest request;
    request.lens = {QStringLiteral("Helios 44-2 58mm f/2"), QStringLiteral("2.8"),
                    QStringLiteral("2"), QStringLiteral("58"), QStringLiteral("87")};
    request.author = true;
    request.rights = true;
    request.authorName = QStringLiteral("Mario Rossi");
    request.folder = folder;
    for (int i = 0; i < set.count; ++i) request.photos.append({set.name(i), true});
    return request;
}

bool sameBytes(const PhotoSet& set, const QString& a, const QString& b) {
    for (int i = 0; i < set.count; ++i) {
        QFile x(a + "/" + set.name(i)), y(b + "/" + set.name(i));
        if (!x.open(QIODevice::ReadOnly) || !y.open(QIODevice::ReadOnly) || x.size() == 0 ||
            x.readAll() != y.readAll())
            return false;
    }
    return true;
}

// exiftool started the plainest way: one process per argument list, all at once, spawned with
// the arguments, output dropped, waited for. Returns the first failing exit status, or 0.
int runDirectly(const QString& program, const QList<QStringList>& runs) {
    std::vector<pid_t> started;
    int worst = 0;
    for (const QStringList& arguments : runs) {
        std::vector<QByteArray> bytes{QFile::encodeName(program)};
        for (const QString& argument : arguments) bytes.push_back(argument.toUtf8());
        std::vector<char*> argv;
        for (QByteArray& b : bytes) argv.push_back(b.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = 0;
        if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
            started.push_back(pid);
        else
            worst = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    for (const pid_t pid : started) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (worst == 0) worst = code;
    }
    return worst;
}

// One set's rounds: the update run without and with its progress dialog, one exiftool directly,
// and as many exiftools directly as the run starts, over the same shares, all at once: what
// sharing the photos out can give at best on this machine.
bool benchSet(const PhotoSet& set, int rounds, ToolRunner& runner, QWidget& window,
              const QString& sandbox) {
    const QString originals = sandbox + "/originals";
    const QString sides[] = {sandbox + "/program", sandbox + "/shown", sandbox + "/direct",
                             sandbox + "/shared"};
    constexpr int kSides = 4;
    makePhotos(set, originals);
    const QString exiftool = runner.resolve(QStringLiteral("exiftool"));
    std::vector<double> times[kSides];
    // Processor time of each side: this program's own, and that of the exiftools it ran.
    std::vector<double> ownCpu[kSides], toolCpu[kSides];
    const auto timed = [&](int side, const auto& work) {
        const double own = benchsupport::ownCpuMs(), tools = benchsupport::childrenCpuMs();
        times[side].push_back(timeMs(work));
        ownCpu[side].push_back(benchsupport::ownCpuMs() - own);
        toolCpu[side].push_back(benchsupport::childrenCpuMs() - tools);
    };
    const auto runProgram = [&](int side) {
        const UpdateRequest request = requestFor(set, sides[side]);
        ::sync();  // no side pays for writing back what was written before it
        UpdateResult result;
        timed(side, [&] {
            UpdateRun run(runner);
            // Waited for in this program's event loop, as the window waits for it.
            QEventLoop loop;
            QObject::connect(&run, &UpdateRun::finished, &loop, &QEventLoop::quit);
            std::unique_ptr<UpdateProgress> shown;
            if (side == 1) {
                // As the window runs it: the window-modal dialog counting from the start.
                shown = std::make_unique<UpdateProgress>(
                    &window, set.count, &UpdateRun::progressText, [&run] { run.cancel(); });
                QObject::connect(&run, &UpdateRun::progress, shown.get(),
                                 [&shown](int done, int) { shown->setDone(done); });
            }
            run.start(request);
            if (run.running()) loop.exec();
            result = run.result();
        });
        if (result.written.size() != set.count) {
            std::fprintf(stderr, "update run: %lld written in %d runs: %s\n",
                         static_cast<long long>(result.written.size()), result.runs,
                         qPrintable(result.message));
            std::exit(2);
        }
    };
    const auto runDirect = [&](int side) {
        const UpdateRequest request = requestFor(set, sides[side]);
        QList<QStringList> arguments;
        if (side == 2) {
            arguments << updateArguments(request);
        } else {
            // The photos are all of one size, so these are the update run's own shares.
            const QStringList options = updateOptions(request);
            for (const QStringList& share :
                 splitForProcesses(exiftool, options, tickedPhotoPaths(request),
                                   systemCommandLineLimit(), UpdateRun::defaultProcesses())
                     .runs)
                arguments << options + share;
        }
        int status = 0;
        ::sync();
        timed(side, [&] { status = runDirectly(exiftool, arguments); });
        if (status != 0) {
            std::fprintf(stderr, "exiftool started directly ended with %d\n", status);
            std::exit(2);
        }
    };
    bool alike = true;
    for (int round = 0; round < rounds; ++round) {
        for (const QString& side : sides) copyPhotos(set, originals, side);
        // Turns about which side goes first, so none always meets a warmer machine.
        for (int k = 0; k < kSides; ++k) {
            const int side = (round + k) % kSides;
            if (side >= 2)
                runDirect(side);
            else
                runProgram(side);
        }
        std::printf(
            "%s round %d: update run %.0f ms, with its dialog %.0f ms, exiftool directly %.0f ms, "
            "shared out directly %.0f ms; exiftool processor time %.0f / %.0f / %.0f / %.0f ms, "
            "the program's own %.0f / %.0f ms\n",
            set.label, round + 1, times[0].back(), times[1].back(), times[2].back(),
            times[3].back(), toolCpu[0].back(), toolCpu[1].back(), toolCpu[2].back(),
            toolCpu[3].back(), ownCpu[0].back(), ownCpu[1].back());
        std::fflush(stdout);
        // Every side must have done the same work: the photos come out byte for byte alike.
        for (const int side : {0, 1, 3}) alike = alike && sameBytes(set, sides[side], sides[2]);
    }
    std::printf("%s: %d photos of %.0f kB, %d rounds; photos written alike on every side: %s\n",
                set.label, set.count, double(QFile(originals + "/" + set.name(0)).size()) / 1024,
                rounds, alike ? "yes" : "NO");
    const std::string name = std::string("update run ") + set.label;
    const std::string shown = std::string("progress dialog cost ") + set.label;
    const bool met = benchsupport::reportPairedRatio(name.c_str(), times[0], "exiftool directly",
                                                     times[2], set.goal);
    // What the dialog costs: the processor time it adds to the program, against all the run
    // takes (the program's and its exiftools'). Its wall-clock ratio, printed after, swings by
    // several percent from round to round on a shared machine even with no dialog on either side.
    const double added = median(ownCpu[1]) - median(ownCpu[0]);
    const double whole = median(toolCpu[0]) + median(ownCpu[0]);
    const std::string detail = "the program's own " + std::to_string(int(median(ownCpu[1]))) +
                               " ms against " + std::to_string(int(median(ownCpu[0]))) +
                               " ms without it, of " + std::to_string(int(whole)) + " ms in all";
    const bool cheap =
        benchsupport::reportLimit(shown.c_str(), 100 * added / whole, 2, "%", detail.c_str());
    std::printf("%s with and without the dialog, wall clock (not a goal): %.0f / %.0f ms\n",
                set.label, median(times[1]), median(times[0]));
    std::vector<double> atBest, againstBest;
    for (std::size_t i = 0; i < times[3].size(); ++i) {
        atBest.push_back(times[3][i] / times[2][i]);
        againstBest.push_back(times[0][i] / times[3][i]);
    }
    std::printf(
        "NOTE %s: the same shares started directly, all at once: %.0f ms, %.3f times one "
        "exiftool (the best sharing the photos out gives here); the update run takes "
        "%.3f times that\n",
        set.label, median(times[3]), median(atBest), median(againstBest));
    QDir(sandbox).removeRecursively();
    return met && cheap && alike;
}

// The update run with and without its undo snapshot, in turns, on copies of the same 500 JPEG
// files, then the undo of the run that kept one.
bool benchUndo(int rounds, ToolRunner& runner, const QString& sandbox) {
    const PhotoSet& set = kSets[0];
    const QString originals = sandbox + "/originals";
    const QString plain = sandbox + "/plain", kept = sandbox + "/kept";
    const QString snapshot = undoSnapshotPath(sandbox + "/");
    makePhotos(set, originals);
    std::vector<double> without, with, undo;
    // Processor time of the program itself and of its exiftools, without and with the snapshot.
    std::vector<double> ownCpu[2], toolCpu[2];
    const auto update = [&](const QString& folder, bool keep) {
        ::sync();
        UpdateResult result;
        const double own = benchsupport::ownCpuMs(), tools = benchsupport::childrenCpuMs();
        const double ms = timeMs([&] {
            UpdateRun run(runner);
            if (keep) run.setSnapshotFile(snapshot);
            QEventLoop loop;
            QObject::connect(&run, &UpdateRun::finished, &loop, &QEventLoop::quit);
            run.start(requestFor(set, folder));
            if (run.running()) loop.exec();
            result = run.result();
        });
        ownCpu[keep].push_back(benchsupport::ownCpuMs() - own);
        toolCpu[keep].push_back(benchsupport::childrenCpuMs() - tools);
        if (result.written.size() != set.count || !result.allWritten()) {
            std::fprintf(stderr, "update run: %s\n", qPrintable(result.message));
            std::exit(2);
        }
        return ms;
    };
    for (int round = 0; round < rounds; ++round) {
        copyPhotos(set, originals, plain);
        copyPhotos(set, originals, kept);
        if (round % 2 == 0) {
            without.push_back(update(plain, false));
            with.push_back(update(kept, true));
        } else {
            with.push_back(update(kept, true));
            without.push_back(update(plain, false));
        }
        ::sync();
        UndoResult result;
        undo.push_back(timeMs([&] {
            UndoRun run(runner, snapshot, systemCommandLineLimit(), UpdateRun::defaultProcesses());
            QEventLoop loop;
            QObject::connect(&run, &UndoRun::finished, &loop, &QEventLoop::quit);
            run.confirmAndStart([](const QString&, const QString&) { return true; });
            if (run.running()) loop.exec();
            result = run.result();
        }));
        if (result.restored.size() != set.count || QFile::exists(snapshot)) {
            std::fprintf(stderr, "undo: %s\n", qPrintable(result.message));
            std::exit(2);
        }
        std::printf("undo round %d: update run %.0f ms, with its snapshot %.0f ms, undo %.0f ms\n",
                    round + 1, without.back(), with.back(), undo.back());
        std::fflush(stdout);
    }
    const bool cheap = benchsupport::reportPairedRatio("update run with undo snapshot", with,
                                                       "without it", without, 1.10);
    std::printf(
        "NOTE snapshot: processor time without / with it, medians: the program's own %.0f / "
        "%.0f ms, its exiftools' %.0f / %.0f ms\n",
        median(ownCpu[0]), median(ownCpu[1]), median(toolCpu[0]), median(toolCpu[1]));
    const bool quick =
        benchsupport::reportPairedRatio("undo of 500 JPEG", undo, "their update run", with, 1.1);
    QDir(sandbox).removeRecursively();
    return cheap && quick;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    // A second argument picks one set by its photo count.
    const int only = argc > 2 ? std::atoi(argv[2]) : 0;
    QTemporaryDir sandbox;
    ToolRunner runner(QStringLiteral(LENTARA_STAGE_DIR "/"));
    QWidget window;
    window.resize(400, 300);
    window.show();
    std::printf("%d exiftool processes at once\n", UpdateRun::defaultProcesses());
    bool met = true;
    for (const PhotoSet& set : kSets) {
        if (only != 0 && set.count != only) continue;
        met = benchSet(set, rounds, runner, window, sandbox.path() + "/" + set.label) && met;
    }
    if (only == 0 || only == kSets[0].count)
        met = benchUndo(rounds, runner, sandbox.path() + "/undo") && met;
    return met ? 0 : 1;
}
