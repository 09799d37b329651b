// Owns a resident exiftool for the lifetime tests: answers one readout into the capture file,
// prints the process id of exiftool, then waits to be killed ("kill") or ends at once, without
// any clean-up, when a line arrives on its input ("exit").
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QTimer>

#include "tools/residentexiftool.h"
#include "tools/toolrunner.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 5) return 2;
    ToolRunner tools(QString::fromLocal8Bit(argv[1]));
    ResidentExiftool exiftool(tools);
    const QString capture = QString::fromLocal8Bit(argv[3]);
    QObject::connect(&exiftool, &ResidentExiftool::answered, [&](int, const QByteArray& answer) {
        tools.writeCaptureFile(capture, answer);
        app.exit(0);
    });
    QObject::connect(&exiftool, &ResidentExiftool::failed, [&](int, const QString& message) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        app.exit(1);
    });
    QTimer::singleShot(30000, &app, [&] {
        std::fprintf(stderr, "no answer within 30 s\n");
        app.exit(1);
    });
    exiftool.send({"-s3", "-FileSize", QString::fromLocal8Bit(argv[2])});
    if (app.exec() != 0) return 1;
    std::printf("%lld\n", exiftool.processId());
    std::fflush(stdout);
    if (QByteArray(argv[4]) == "exit") {
        char line[16];
        if (std::fgets(line, sizeof line, stdin)) std::_Exit(0);
    }
    for (;;) ::pause();
}
