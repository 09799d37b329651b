// Ticking many photos at once in the window, on a list of 100,000 photos: "Seleziona tutte",
// "Inverti selezione" and a Shift+click range over the whole list, each through to the window
// painted, against the recount of the same ticks done once (the tick handler, then the window
// painted), in the same run and in alternating rounds. Goal: each command at most 1.5 times the
// recount, and well under a second.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QTemporaryDir>

#include "app/dialogs.h"
#include "app/tform1.h"
#include "bench/benchsupport.h"
#include "bench/scripteddialogs.h"
#include "catalogue/lensfundatabase.h"
#include "photos/photolist.h"
#include "tools/toolrunner.h"

namespace {

using benchsupport::median;
using benchsupport::timeMs;

void makeFolder(const QString& folder, int count) {
    QDir().mkpath(folder);
    const std::string base = QFile::encodeName(folder).toStdString() + "/";
    static const char* const kinds[] = {"DSC_%06d.NEF", "IMG_%06d.jpg", "_MG_%06d.CR2"};
    char name[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, kinds[i % 3], i);
        const int fd = ::open((base + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::close(fd) != 0) std::exit(2);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    constexpr int kPhotos = 100000;
    constexpr int kRounds = 15;

    QTemporaryDir sandbox;
    const QString toolDir = sandbox.path() + "/tools/";
    QDir().mkpath(toolDir);
    QFile::copy(QStringLiteral(LENTARA_STAGE_DIR "/Lentara_empty.csv"),
                toolDir + "Lentara_empty.csv");
    const QString folder = sandbox.path() + "/card";
    makeFolder(folder, kPhotos);

    ScriptedDialogs dialogs;
    dialogs.folder = folder;
    ToolRunner runner(toolDir);
    LensfunDatabase lenses;
    TForm1 form(dialogs, toolDir, runner, lenses, [] { std::exit(3); });
    form.show();
    form.Button3Click();
    form.clb1->setFocus();
    form.clb1->doItemsLayout();
    form.repaint();
    auto* photos = qobject_cast<PhotoList*>(form.clb1->model());
    if (!photos || photos->count() != kPhotos) {
        std::fprintf(stderr, "listed %d photos, expected %d\n", photos ? photos->count() : 0,
                     kPhotos);
        return 2;
    }

    const auto painted = [&form](auto&& step) {
        return timeMs([&] {
            step();
            form.repaint();
        });
    };
    // The same ticks counted again, as after a click that leaves them as they are.
    const auto recount = [&] { return painted([&] { form.clb1ClickCheck(); }); };
    std::vector<double> tickAll, invert, range, reference;
    for (int round = 0; round < kRounds; ++round) {
        if (round % 2 == 0) reference.push_back(recount());
        form.untickAllAction->trigger();
        tickAll.push_back(painted([&] { form.tickAllAction->trigger(); }));
        if (form.checkedcount() != kPhotos) return 2;
        if (round % 2 == 1) reference.push_back(recount());
        invert.push_back(painted([&] { form.invertTicksAction->trigger(); }));
        if (form.checkedcount() != 0) return 2;
        // A plain click on the first photo, then Shift+click on the last: what the list's
        // tick box delegate does for them.
        photos->setData(photos->index(0), int(Qt::Checked), Qt::CheckStateRole);
        range.push_back(painted([&] {
            photos->setTickingRange(true);
            photos->setData(photos->index(kPhotos - 1), int(Qt::Checked), Qt::CheckStateRole);
            photos->setTickingRange(false);
        }));
        if (form.checkedcount() != kPhotos) return 2;
    }
    const double ref = median(reference);
    std::printf(
        "%d photos listed, medians of %d rounds: recount %.2f ms | tick all %.2f ms | "
        "invert %.2f ms | Shift+click range %.2f ms\n",
        kPhotos, kRounds, ref, median(tickAll), median(invert), median(range));
    bool met = benchsupport::reportRatio("tick all 100k", median(tickAll), "recount", ref, 1.5);
    met =
        benchsupport::reportRatio("invert ticks 100k", median(invert), "recount", ref, 1.5) && met;
    met = benchsupport::reportRatio("Shift+click range 100k", median(range), "recount", ref, 1.5) &&
          met;
    met = benchsupport::reportLimit("tick all 100k, time", median(tickAll), 250, "ms",
                                    "well under a second") &&
          met;
    return met ? 0 : 1;
}
