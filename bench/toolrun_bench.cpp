// The processor time the program spends of its own while a tool runs for 2 seconds beside the
// event loop: a run and a capture run, for a silent tool and for one that writes as it goes.
// Goal: the program's own time (user and system, the tool's excluded) under 2% of the run.
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "bench/benchsupport.h"
#include "tools/toolrunner.h"

namespace {

void writeTool(const QString& path, const QByteArray& body) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("#!/bin/sh\n" + body) < 0) std::exit(2);
    file.close();
    ::chmod(QFile::encodeName(path).constData(), 0755);
}

// Runs the event loop until the job has ended; its outcome. A job that has not ended within a
// minute ends the bench.
ToolOutcome untilEnded(ToolJob* job) {
    QEventLoop loop;
    ToolOutcome outcome;
    QObject::connect(job, &ToolJob::ended, &loop, [&] {
        outcome = job->outcome();
        loop.quit();
    });
    QTimer::singleShot(60000, &loop, [] {
        std::fprintf(stderr, "the tool did not end within a minute\n");
        std::exit(2);
    });
    loop.exec();
    return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir sandbox;
    const QString toolDir = sandbox.path() + "/";
    writeTool(toolDir + "silent", "exec sleep 2\n");
    // Twenty lines, one every tenth of a second.
    writeTool(toolDir + "talkative",
              "i=0\nwhile [ $i -lt 20 ]; do echo \"line $i of the tool's report\"; "
              "sleep 0.1; i=$((i+1)); done\n");
    const QString capture = toolDir + "capture.out";

    ToolRunner runner(toolDir);
    bool met = true;
    const auto measure = [&](const char* name, auto&& run) {
        const double cpuBefore = benchsupport::ownCpuMs();
        const double wall = benchsupport::timeMs(run);
        const double cpu = benchsupport::ownCpuMs() - cpuBefore;
        met = benchsupport::reportRatio(name, cpu, "tool run", wall, 0.02) && met;
    };
    const auto capturedLines = [&] {
        QFile file(capture);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : -1;
    };
    measure("toolrun run", [&] { untilEnded(runner.start("silent", {})); });
    measure("toolrun capture", [&] {
        if (!untilEnded(runner.startCapture("silent", {}, capture, true)).captureError.isEmpty())
            std::exit(2);
    });
    measure("toolrun run talk", [&] {
        if (untilEnded(runner.start("talkative", {})).output.count('\n') != 20) std::exit(2);
    });
    measure("toolrun capture talk", [&] {
        untilEnded(runner.startCapture("talkative", {}, capture, false));
        if (capturedLines() != 20) std::exit(2);
    });
    return met ? 0 : 1;
}
