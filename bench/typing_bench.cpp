// Typing a lens description in the window (offscreen): every key typed into the description entry
// of a new lens, through the window as a keyboard delivers it, until the window and the names
// offered under the entry are painted. The program: a window with lensfun's database, offering
// names at each key. The reference: the same window without a database, offering nothing, in the
// same rounds. Goal: lensfun's names add at most 5 ms per key (95th percentile of the keys).
#include <algorithm>
#include <cstdio>
#include <vector>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include "app/dbedit.h"
#include "app/tform1.h"
#include "bench/benchsupport.h"
#include "bench/scripteddialogs.h"
#include "catalogue/lensfundatabase.h"
#include "tools/toolrunner.h"

using benchsupport::median;
using benchsupport::timeMs;

namespace {

// Descriptions as users type them, each after "Nuovo Obiettivo".
const char* const kTyped[] = {
    "helios 44 58mm f/2",       "zenitar 2/50",
    "canon ef 50mm f/1.8",      "nikon af-s nikkor 35mm f/1.8g",
    "super takumar 55mm f/1.8",
};

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(share * double(values.size())))];
}

// A window of its own over a catalogue of its own, with or without lensfun's database.
struct Window {
    explicit Window(const QString& toolDir, LensfunDatabase& lenses)
        : runner(toolDir), form(dialogs, toolDir, runner, lenses, [] { std::exit(3); }) {
        form.show();
    }
    QAbstractItemView* popup() const {
        auto* completer = form.DBEdit1->findChild<QCompleter*>();
        return completer ? completer->popup() : nullptr;
    }
    bool offering() const { return popup() && popup()->isVisible(); }

    // Types the descriptions into a new lens each, one key at a time; the time of each key.
    std::vector<double> type(int& keysOffering) {
        form.activateWindow();
        benchsupport::waitFor([this] { return form.isActiveWindow(); }, "the window's activation");
        std::vector<double> times;
        for (const char* text : kTyped) {
            // "Nuovo Obiettivo" (which keeps the lens typed before): the focus goes to the
            // description.
            form.Button6Click();
            for (const char* c = text; *c; ++c) {
                times.push_back(timeMs([&] {
                    QTest::keyClick(form.windowHandle(), *c);
                    QCoreApplication::sendPostedEvents();
                    form.repaint();
                    if (offering()) popup()->repaint();
                }));
                keysOffering += offering();
            }
            if (offering()) QTest::keyClick(form.windowHandle(), Qt::Key_Escape);
        }
        return times;
    }

    ScriptedDialogs dialogs;
    ToolRunner runner;
    TForm1 form;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;

    QTemporaryDir sandbox;
    const auto toolFolder = [&sandbox](const char* name) {
        const QString dir = sandbox.path() + "/" + name + "/";
        QDir().mkpath(dir);
        QFile::copy(QStringLiteral(LENTARA_STAGE_DIR "/Lentara_empty.csv"),
                    dir + "Lentara_empty.csv");
        return dir;
    };
    LensfunDatabase lensfun;
    LensfunDatabase none(sandbox.path() + "/no-database");
    Window program(toolFolder("with"), lensfun);
    Window reference(toolFolder("without"), none);
    benchsupport::waitFor([&] { return lensfun.isReady() && none.isReady(); }, "the databases");
    if (!lensfun.found()) {
        std::fprintf(stderr, "lensfun's database is not installed\n");
        return 2;
    }

    int programOffering = 0, referenceOffering = 0;
    program.type(programOffering);  // warm up both
    reference.type(referenceOffering);
    programOffering = referenceOffering = 0;
    std::vector<double> withNames, without;
    for (int round = 0; round < rounds; ++round) {
        const auto runProgram = [&] {
            const std::vector<double> t = program.type(programOffering);
            withNames.insert(withNames.end(), t.begin(), t.end());
        };
        const auto runReference = [&] {
            const std::vector<double> t = reference.type(referenceOffering);
            without.insert(without.end(), t.begin(), t.end());
        };
        if (round % 2 == 0) {
            runProgram();
            runReference();
        } else {
            runReference();
            runProgram();
        }
    }
    std::printf(
        "%zu keys each; names offered after %d keys of the program, %d of the reference; per key "
        "median %.2f / %.2f ms, 95th percentile %.2f / %.2f ms, slowest %.2f / %.2f ms\n",
        withNames.size(), programOffering, referenceOffering, median(withNames), median(without),
        percentile(withNames, 0.95), percentile(without, 0.95),
        *std::max_element(withNames.begin(), withNames.end()),
        *std::max_element(without.begin(), without.end()));
    std::printf(
        "NOTE typing with lensfun's names, per key: median ratio %.3f, 95th percentile %.3f\n",
        median(withNames) / median(without),
        percentile(withNames, 0.95) / percentile(without, 0.95));
    const double added = percentile(withNames, 0.95) - percentile(without, 0.95);
    const bool met = benchsupport::reportLimit("typing: lensfun names per key", added, 5, "ms",
                                               "95th percentile added to a key typed");
    return met && programOffering > 0 && referenceOffering == 0 ? 0 : 1;
}
