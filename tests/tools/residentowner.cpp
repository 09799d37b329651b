// Owns a resident exiftool for the lifetime tests: answers one readout, prints the process ids of
// exiftool and of its lifeline, then waits to be killed ("kill") or ends at once, without any
// clean-up, when a line arrives on its input ("exit").
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include <QCoreApplication>

#include "tools/residentexiftool.h"
#include "tools/toolrunner.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 5) return 2;
    const ToolRunner tools(QString::fromLocal8Bit(argv[1]));
    ResidentExiftool exiftool(tools);
    exiftool.captureRun({"-s3", "-FileSize", QString::fromLocal8Bit(argv[2])},
                        QString::fromLocal8Bit(argv[3]));
    std::printf("%lld %lld\n", exiftool.processId(), exiftool.lifelineProcessId());
    std::fflush(stdout);
    if (QByteArray(argv[4]) == "exit") {
        char line[16];
        if (std::fgets(line, sizeof line, stdin)) std::_Exit(0);
    }
    for (;;) ::pause();
}
