// The references for the start-up bench: a Qt program that opens an empty window, or with
// "--one-label" the smallest window that shows text (one label in a layout, so its text is
// measured before the window is shown, as any laid-out window's is). With LENTARA_QUIT_AFTER_SHOW
// set it says so ("shown") and ends as soon as it is shown, the way Lentara does.
#include <cstdio>
#include <cstring>

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(800, 480);
    if (argc > 1 && std::strcmp(argv[1], "--one-label") == 0) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("Lentara"), &window));
    }
    window.show();
    if (qEnvironmentVariableIsSet("LENTARA_QUIT_AFTER_SHOW")) {
        std::fputs("shown\n", stdout);
        std::fflush(stdout);
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    }
    return app.exec();
}
