// The processor time the program spends of its own while a tool runs for 2 seconds: a waiting
// run and a capture run, with the runner blocking in the system (as the window runs tools) and
// with events handled while it waits, for a silent tool and for one that writes as it goes.
// Goal: the program's own time (user and system, the tool's excluded) under 2% of the run.
#include <cstdio>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "bench/benchsupport.h"
#include "tools/toolrunner.h"

namespace {

void writeTool(const QString& path, const QByteArray& body) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("#!/bin/sh\n" + body) < 0) std::exit(2);
    file.close();
    ::chmod(QFile::encodeName(path).constData(), 0755);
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
    const auto measure = [&](const char* name, bool events, auto&& run) {
        runner.setEventsWhileWaiting(events);
        const double cpuBefore = benchsupport::ownCpuMs();
        const double wall = benchsupport::timeMs(run);
        const double cpu = benchsupport::ownCpuMs() - cpuBefore;
        met = benchsupport::reportRatio(name, cpu, "tool run", wall, 0.02) && met;
    };
    for (const bool events : {false, true}) {
        const char* suffix = events ? "events" : "blocking";
        const std::string wait = std::string("toolrun wait ") + suffix;
        const std::string captureName = std::string("toolrun capture ") + suffix;
        const std::string talk = std::string("toolrun wait talk ") + suffix;
        const std::string captureTalk = std::string("toolrun capture talk ") + suffix;
        measure(wait.c_str(), events, [&] { runner.waitingRun("silent", {}); });
        measure(captureName.c_str(), events,
                [&] { runner.captureRun("silent", {}, capture, true); });
        measure(talk.c_str(), events, [&] {
            if (runner.waitingRun("talkative", {}).output.count('\n') != 20) std::exit(2);
        });
        measure(captureTalk.c_str(), events, [&] {
            runner.captureRun("talkative", {}, capture, false);
            QFile file(capture);
            if (!file.open(QIODevice::ReadOnly) || file.readAll().count('\n') != 20) std::exit(2);
        });
    }
    return met ? 0 : 1;
}
