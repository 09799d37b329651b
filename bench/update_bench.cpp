// The update run over 500 JPEG files (UpdateRun with the real exiftool of the staged tool
// folder) against exiftool started directly with the same arguments on copies of the same files,
// in alternating rounds. Goal: the median update run at most 1.05 times the median direct run.
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "tools/toolrunner.h"
#include "bench/benchsupport.h"
#include "metadata/updaterequest.h"
#include "metadata/updaterun.h"

extern char** environ;

namespace {

using benchsupport::median;
using benchsupport::timeMs;

constexpr int kPhotos = 500;

QString photoName(int i) { return QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0')); }

void makePhotos(const QString& folder) {
    QDir().mkpath(folder);
    for (int i = 0; i < kPhotos; ++i) {
        QImage picture(160, 120, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv((i * 7) % 360, 160, 200));
        QPainter(&picture).fillRect(i % 120, i % 80, 40, 40, QColor::fromRgb(0x203040 * (i + 1)));
        if (!picture.save(folder + "/" + photoName(i), "JPG", 85)) std::exit(2);
    }
}

void copyPhotos(const QString& from, const QString& to) {
    QDir(to).removeRecursively();
    QDir().mkpath(to);
    for (int i = 0; i < kPhotos; ++i) {
        if (!QFile::copy(from + "/" + photoName(i), to + "/" + photoName(i))) std::exit(2);
    }
}

UpdateRequest requestFor(const QString& folder) {
    UpdateRequest request;
    request.lens = {QStringLiteral("Helios 44-2 58mm f/2"), QStringLiteral("2.8"),
                    QStringLiteral("2"), QStringLiteral("58"), QStringLiteral("87")};
    request.author = true;
    request.rights = true;
    request.authorName = QStringLiteral("Mario Rossi");
    request.folder = folder;
    for (int i = 0; i < kPhotos; ++i) request.photos.append({photoName(i), true});
    return request;
}

// exiftool started the plainest way: spawned with the arguments, output dropped, waited for.
int runDirectly(const QString& program, const QStringList& arguments) {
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
    const int failed = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    QTemporaryDir sandbox;
    const QString originals = sandbox.path() + "/originals";
    const QString programSide = sandbox.path() + "/program";
    const QString directSide = sandbox.path() + "/direct";
    makePhotos(originals);

    const ToolRunner runner(QStringLiteral(LENTARA_STAGE_DIR "/"));
    const QString exiftool = runner.resolve(QStringLiteral("exiftool"));
    std::vector<double> program, direct;
    for (int round = 0; round < rounds; ++round) {
        copyPhotos(originals, programSide);
        copyPhotos(originals, directSide);
        const auto runProgram = [&] {
            const UpdateRequest request = requestFor(programSide);
            UpdateResult result;
            program.push_back(timeMs([&] { result = UpdateRun(runner).run(request); }));
            if (result.written.size() != kPhotos || result.runs != 1) {
                std::fprintf(stderr, "update run: %lld written in %d runs: %s\n",
                             static_cast<long long>(result.written.size()), result.runs,
                             qPrintable(result.message));
                std::exit(2);
            }
        };
        const auto runDirect = [&] {
            const QStringList arguments = updateArguments(requestFor(directSide));
            int status = 0;
            direct.push_back(timeMs([&] { status = runDirectly(exiftool, arguments); }));
            if (status != 0) {
                std::fprintf(stderr, "exiftool started directly ended with %d\n", status);
                std::exit(2);
            }
        };
        // Alternating which side goes first, so neither always meets a warmer machine.
        if (round % 2 == 0) {
            runProgram();
            runDirect();
        } else {
            runDirect();
            runProgram();
        }
        std::printf("round %d: update run %.0f ms, exiftool directly %.0f ms\n", round + 1,
                    program.back(), direct.back());
    }
    // Both sides must have done the same work: the photos come out byte for byte alike.
    bool alike = true;
    for (int i = 0; i < kPhotos && alike; i += 50) {
        QFile a(programSide + "/" + photoName(i)), b(directSide + "/" + photoName(i));
        alike = a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) &&
                a.readAll() == b.readAll() && a.size() > 0;
    }
    std::vector<double> ratios;
    for (std::size_t i = 0; i < program.size(); ++i) ratios.push_back(program[i] / direct[i]);
    std::printf(
        "%d photos of %.0f kB, %d rounds; median of the rounds' own ratios %.3f; photos written "
        "alike on both sides: %s\n",
        kPhotos, double(QFile(originals + "/" + photoName(0)).size()) / 1024, rounds,
        median(ratios), alike ? "yes" : "NO");
    const bool met = benchsupport::reportRatio("update run 500 JPEG", median(program),
                                               "exiftool directly", median(direct), 1.05);
    return met && alike ? 0 : 1;
}
