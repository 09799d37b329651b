// Start-up: the real program, copied from the staged tool folder to a folder of its own, from its
// start until its window is shown (it says "shown" on its standard output, offscreen, with
// LENTARA_QUIT_AFTER_SHOW), against a minimal Qt program that opens an empty window and says so
// the same way. Alternating runs. Goal: the median start of Lentara at most 1.3 times the median of
// the empty window. The time to each program's end is printed beside: Lentara's also waits for
// work it does beside its window once it is up (reading lensfun's database). A third program, the
// smallest window that shows text (one label in a layout), shows what text alone costs here: the
// first text measured makes Qt read the system's font configuration.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "bench/benchsupport.h"

extern char** environ;

namespace {

using benchsupport::median;

struct Run {
    double wallMs = 0;
    double shownMs = 0;  // until the program said its window is shown
    double cpuMs = 0;    // the program's own processor time, user and system
};

// Spawns the program (with one argument when given) and waits for its end; exits when it fails.
Run runOnce(const QString& program, const char* argument = nullptr) {
    const QByteArray path = QFile::encodeName(program);
    char* argv[] = {const_cast<char*>(path.constData()), const_cast<char*>(argument), nullptr};
    int out[2];
    if (::pipe(out) != 0) std::exit(2);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    int status = -1;
    rusage usage{};
    Run run;
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    const bool spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) == 0;
    ::close(out[1]);
    if (spawned) {
        // Until "shown" or the end of the output.
        std::string said;
        char buffer[64];
        ssize_t got = 0;
        while (said.find("shown\n") == std::string::npos &&
               (got = ::read(out[0], buffer, sizeof buffer)) > 0)
            said.append(buffer, std::size_t(got));
        run.shownMs = double(clock.nsecsElapsed()) / 1e6;
        ::wait4(pid, &status, 0, &usage);
    }
    run.wallMs = double(clock.nsecsElapsed()) / 1e6;
    ::close(out[0]);
    run.cpuMs = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s did not end well (status %d)\n", path.constData(), status);
        std::exit(2);
    }
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 11;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LENTARA_QUIT_AFTER_SHOW", "1");

    // The program's own folder, as a user's copy would be: the program, the catalogue template
    // and the two tools.
    QTemporaryDir sandbox;
    const QString stage = QStringLiteral(LENTARA_STAGE_DIR "/");
    const QString toolDir = sandbox.path() + "/";
    for (const char* name : {"Lentara", "Lentara_empty.csv"}) {
        if (!QFile::copy(stage + name, toolDir + name)) {
            std::fprintf(stderr, "cannot copy %s from %s\n", name, qPrintable(stage));
            return 2;
        }
    }
    for (const char* tool : {"exiftool", "dcraw"}) {
        const QString target = QFileInfo(stage + tool).symLinkTarget();
        QFile::link(target.isEmpty() ? stage + tool : target, toolDir + tool);
    }
    const QString lentara = toolDir + "Lentara";
    const QString empty = QCoreApplication::applicationDirPath() + "/minimal_window";

    runOnce(lentara);  // all three into the file cache
    runOnce(empty);
    runOnce(empty, "--one-label");
    std::vector<double> program, reference, programCpu, referenceCpu, programShown, referenceShown,
        labelShown;
    const auto runLentara = [&] {
        const Run run = runOnce(lentara);
        program.push_back(run.wallMs);
        programCpu.push_back(run.cpuMs);
        programShown.push_back(run.shownMs);
    };
    const auto runEmpty = [&] {
        const Run run = runOnce(empty);
        reference.push_back(run.wallMs);
        referenceCpu.push_back(run.cpuMs);
        referenceShown.push_back(run.shownMs);
    };
    const auto runLabel = [&] { labelShown.push_back(runOnce(empty, "--one-label").shownMs); };
    for (int i = 0; i < runs; ++i) {
        if (i % 2 == 0) {
            runLentara();
            runEmpty();
            runLabel();
        } else {
            runLabel();
            runEmpty();
            runLentara();
        }
    }
    // Quitting closes the window the normal way, which writes the catalogue file.
    const bool closedNormally = QFile::exists(toolDir + "Lentara.csv");
    std::printf(
        "%d runs each; Lentara fastest %.1f ms, empty window fastest %.1f ms; "
        "catalogue written at close: %s\n",
        runs, *std::min_element(program.begin(), program.end()),
        *std::min_element(reference.begin(), reference.end()), closedNormally ? "yes" : "NO");
    const bool met = benchsupport::reportRatio("start-up to window shown", median(programShown),
                                               "empty Qt window", median(referenceShown), 1.3);
    // On a busy machine the wall time stretches with the processor time each side needs; the
    // processor time itself is steadier.
    std::printf(
        "NOTE start-up processor time: program %.1f ms | empty Qt window %.1f ms | ratio "
        "%.3f\n",
        median(programCpu), median(referenceCpu), median(programCpu) / median(referenceCpu));
    std::printf(
        "NOTE start-up to the program's end (it waits for work beside the window): program "
        "%.1f ms | empty Qt window %.1f ms | ratio %.3f\n",
        median(program), median(reference), median(program) / median(reference));
    std::printf(
        "NOTE start-up to window shown, the smallest window with text (one label): %.1f ms | "
        "empty Qt window %.1f ms | ratio %.3f; Lentara against it %.3f\n",
        median(labelShown), median(referenceShown), median(labelShown) / median(referenceShown),
        median(programShown) / median(labelShown));
    return met && closedNormally ? 0 : 1;
}
