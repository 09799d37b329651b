// The reference for the start-up bench: a Qt program that opens an empty window, and with
// LENTARA_QUIT_AFTER_SHOW set says so ("shown") and ends as soon as it is shown, the way Lentara
// does.
#include <cstdio>

#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(800, 480);
    window.show();
    if (qEnvironmentVariableIsSet("LENTARA_QUIT_AFTER_SHOW")) {
        std::fputs("shown\n", stdout);
        std::fflush(stdout);
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    }
    return app.exec();
}
