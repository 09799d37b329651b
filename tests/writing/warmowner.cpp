// Owns warm writers for the lifetime test: starts two, prints their process ids once they run,
// then waits to be killed.
#include <cstdio>

#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>

#include "snapshot/exactvalues.h"
#include "tools/toolrunner.h"
#include "writing/warmexiftools.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) return 2;
    ToolRunner tools(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    WarmExiftools writers(tools, exactValuesConfigText(), 2);
    writers.warmUp();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (writers.processIds().size() < 2) return;
        poll.stop();
        const QList<qint64> ids = writers.processIds();
        std::printf("%lld %lld\n", ids[0], ids[1]);
        std::fflush(stdout);
    });
    poll.start(10);
    QTimer::singleShot(30000, &app, [&] { app.exit(1); });
    return app.exec();
}
