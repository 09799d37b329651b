// The update run through the window's own path (offscreen): the folder chosen, every photo ticked
// (which starts the run's exiftools beside the window), "Aggiorna Metadati" clicked and answered
// Yes, timed to the closing message; in alternating rounds on fresh copies of the same photos,
// against exiftool started directly:
// - 150 JPEG files of 1200 x 800: at most 1.1 times the run's own shares, each given to an
//   exiftool started directly with the run's very arguments (its configuration, "-v4", its log),
//   all at once;
// - 20 small JPEG files: at most 0.4 times one exiftool started directly with the same values;
// - 500 small JPEG files: at most 0.95 times the same shares started directly all at once (the
//   machine's own parallel floor).
// Argument: the number of rounds (5).
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/tform1.h"
#include "bench/benchsupport.h"
#include "bench/scripteddialogs.h"
#include "catalogue/lensfundatabase.h"
#include "metadata/updaterequest.h"
#include "metadata/updaterun.h"
#include "snapshot/exactvalues.h"
#include "snapshot/undosnapshot.h"
#include "tools/runfiles.h"
#include "tools/toolrunner.h"
#include "writing/commandlinelimit.h"

extern char** environ;

namespace {

using benchsupport::median;
using benchsupport::timeMs;

QByteArray jpeg(QSize size, int i) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(QColor::fromHsv((i * 7) % 360, 160, 200));
    QPainter painter(&picture);
    for (int y = 0; y < size.height(); y += 40)
        painter.fillRect(i % 120, y, size.width() / 3, 20, QColor::fromRgb(0x203040 * (i + y + 1)));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "JPG", 85)) std::exit(2);
    return bytes;
}

QString nameOf(int i) { return QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0')); }

struct Set {
    const char* label;
    int count;
    QSize size;
    double goal;
    bool oneExiftool;  // the reference: one exiftool directly; else the run's shares directly
};

void copyPhotos(const Set& set, const QString& from, const QString& to) {
    QDir(to).removeRecursively();
    QDir().mkpath(to);
    for (int i = 0; i < set.count; ++i)
        if (!QFile::copy(from + "/" + nameOf(i), to + "/" + nameOf(i))) std::exit(2);
}

// exiftool spawned directly, one process per argument list, all at once, output dropped;
// returns the first failing exit status, or 0.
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
        if (worst == 0) worst = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return worst;
}

// What the window writes, as a request over the folder.
UpdateRequest requestFor(const Set& set, const QString& folder) {
    UpdateRequest request;
    request.lens = {QStringLiteral("Helios 44-2 58mm f/2"), QStringLiteral("2.8"),
                    QStringLiteral("2"), QStringLiteral("58"), QStringLiteral("87")};
    request.folder = folder;
    for (int i = 0; i < set.count; ++i) request.photos.append({nameOf(i), true});
    return request;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    QTemporaryDir sandbox, noLensfun;
    const QString toolDir = sandbox.path() + "/tools/", temp = sandbox.path() + "/tmp/";
    QDir().mkpath(toolDir);
    QDir().mkpath(temp);
    QFile catalogue(toolDir + "Lentara.csv");
    if (!catalogue.open(QIODevice::WriteOnly) ||
        catalogue.write("Lens,Fnumber,MaxAperture,Focal,Focal35,Serial\n"
                        "Helios 44-2 58mm f/2,2.8,2,58,87,1\n") < 0)
        return 2;
    catalogue.close();

    ScriptedDialogs dialogs;
    ToolRunner runner(LENTARA_STAGE_DIR "/", temp);
    LensfunDatabase lenses(noLensfun.path());
    TForm1 form(dialogs, toolDir, runner, lenses, [] {});
    form.show();
    const QString exiftool = runner.resolve(QStringLiteral("exiftool"));
    const int processes = UpdateRun::defaultProcesses();
    std::printf("%d exiftool processes at once\n", processes);

    const Set sets[] = {
        {"150 JPEG 1200x800", 150, {1200, 800}, 1.1, false},
        {"20 small JPEG", 20, {160, 120}, 0.4, true},
        {"500 small JPEG", 500, {160, 120}, 0.95, false},
    };
    bool met = true;
    for (const Set& set : sets) {
        const QString originals = sandbox.path() + "/originals";
        QDir(originals).removeRecursively();
        QDir().mkpath(originals);
        for (int i = 0; i < set.count; ++i) {
            QFile file(originals + "/" + nameOf(i));
            if (!file.open(QIODevice::WriteOnly) || file.write(jpeg(set.size, i)) < 0) return 2;
        }
        const QString windowSide = sandbox.path() + "/window",
                      directSide = sandbox.path() + "/direct";
        std::vector<double> window, direct;
        const auto throughWindow = [&] {
            copyPhotos(set, originals, windowSide);
            dialogs.folder = windowSide;
            form.BitBtn1->click();
            form.tickAllAction->trigger();
            // A user picks the lens and reaches for the button: the run's exiftools have started.
            const QDeadlineTimer reach(1500);
            benchsupport::waitFor([&] { return reach.hasExpired(); }, "a pause");
            ::sync();
            window.push_back(timeMs([&] {
                form.BitBtn3->click();
                benchsupport::waitFor([&] { return !form.updateRunning(); }, "the update run");
            }));
            if (form.checkedcount() != 0) {
                std::fprintf(stderr, "the window's run left %d photos ticked\n",
                             int(form.checkedcount()));
                std::exit(2);
            }
        };
        const auto directly = [&] {
            copyPhotos(set, originals, directSide);
            const UpdateRequest request = requestFor(set, directSide);
            const QStringList options = updateOptions(request);
            QList<QStringList> runs;
            // Made before the clock starts, as the run makes them before it starts exiftool.
            const ExactValuesConfig config(temp);
            std::vector<VerboseLog> logs;
            std::vector<RunErrorList> lists;
            if (set.oneExiftool) {
                runs << options + tickedPhotoPaths(request);
            } else {
                const QStringList args = config.options() + options;
                for (const QStringList& share :
                     splitForProcesses(exiftool, args, tickedPhotoPaths(request),
                                       systemCommandLineLimit(), processes)
                         .runs) {
                    const VerboseLog& log =
                        logs.emplace_back(temp, undoSnapshotPath(sandbox.path() + "/direct-"));
                    runs << args + QStringList{snapshotVerboseOption()} + log.options() +
                                lists.emplace_back(temp).options() + share;
                }
            }
            ::sync();
            int status = 0;
            direct.push_back(timeMs([&] { status = runDirectly(exiftool, runs); }));
            if (status != 0) {
                std::fprintf(stderr, "exiftool started directly ended with %d\n", status);
                std::exit(2);
            }
        };
        for (int round = 0; round < rounds; ++round) {
            if (round % 2 == 0) {
                throughWindow();
                directly();
            } else {
                directly();
                throughWindow();
            }
            std::printf("%s round %d: the window's run %.0f ms, exiftool directly %.0f ms\n",
                        set.label, round + 1, window.back(), direct.back());
            std::fflush(stdout);
        }
        const std::string name = std::string("window run ") + set.label;
        met = benchsupport::reportPairedRatio(
                  name.c_str(), window,
                  set.oneExiftool ? "one exiftool directly" : "its shares directly", direct,
                  set.goal) &&
              met;
    }
    form.BitBtn2->click();
    return met ? 0 : 1;
}
