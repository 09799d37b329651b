#include <cstdio>

#include <QApplication>
#include <QString>
#include <QTimer>

#include "app/qtdialogs.h"
#include "app/tform1.h"
#include "catalogue/lensfundatabase.h"
#include "tools/toolrunner.h"

int main(int argc, char** argv) {
    // The tool directory comes from the start path as given, before Qt sees the arguments.
    const QString toolDirectory = toolDirectoryFromStartPath(QString::fromLocal8Bit(argv[0]));
    QApplication app(argc, argv);

    QtDialogs dialogs;
    ToolRunner runner(toolDirectory, temporaryDirectory());
    LensfunDatabase lenses;
    TForm1 form(dialogs, toolDirectory, runner, lenses);
    dialogs.setParentWindow(&form);
    form.show();
    // For start-up measurements (bench/startup_bench): say when the window is up, then end.
    if (qEnvironmentVariableIsSet("LENTARA_QUIT_AFTER_SHOW")) {
        std::fputs("shown\n", stdout);
        std::fflush(stdout);
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    }
    app.exec();
    return 0;
}
