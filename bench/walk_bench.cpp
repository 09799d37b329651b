// Browsing in the window (offscreen) with the real tools, keys typed from another thread as a
// keyboard would, each through the window's QWindow so that it takes the real path:
// (1) input while browsing: a Space typed on the photo list while the readout of a 24-megapixel
//     JPEG is under way ticks the photo, and the new count is painted in Label1. Goal: p95 of 50
//     keys at most 30 ms from the key to the count shown.
// (2) walk: 50 Down presses at 30 ms intervals over 12-megapixel JPEGs, from the last key until
//     the last photo's picture and all 11 readout rows are shown, against one selection of that
//     photo alone, in the same rounds. Goal: at most 1.5 times. The time from the first key is
//     printed beside it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include "app/picturebox.h"
#include "app/tform1.h"
#include "bench/benchsupport.h"
#include "catalogue/lensfundatabase.h"
#include "tests/app/fakedialogs.h"
#include "tests/photos/picturefixture.h"
#include "tools/toolrunner.h"

using benchsupport::median;
using benchsupport::waitFor;

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) std::exit(2);
}

// The full set of EXIF tags, written by the real exiftool into every photo of a folder.
void writeTags(const QString& folder) {
    QProcess exiftool;
    exiftool.start(LENTARA_STAGE_DIR "/exiftool",
                   {"-q", "-m", "-overwrite_original", "-Make=Lentara Camera Works", "-Model=LX 1",
                    "-CreateDate=2021:09:20 10:11:12", "-FocalLength=58", "-FNumber=2.8",
                    "-ISO=400", "-LensModel=Helios 44-2, 58mm f/2", "-ExposureTime=1/250",
                    "-Artist=Mario Rossi", "-MaxApertureValue=2", "-FocalLengthIn35mmFormat=87",
                    "-Copyright=Mario Rossi", "-ExposureProgram=Manual", folder});
    exiftool.waitForFinished(-1);
}

// A folder of count copies of one JPEG of the given size, tagged.
QString makeFolder(const QString& folder, QSize size, int count) {
    QDir().mkpath(folder);
    const QByteArray jpeg = picturefixture::jpegBytes(picturefixture::detailedPicture(size));
    for (int i = 0; i < count; ++i)
        writeFile(folder + QString("/P%1.jpg").arg(i, 3, 10, QChar('0')), jpeg);
    writeTags(folder);
    return folder;
}

// A key typed into the window: press and release posted from whichever thread types it.
void type(QWindow* window, Qt::Key key) {
    QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
    QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
}

void sleepMs(double ms) {
    std::this_thread::sleep_for(std::chrono::microseconds(qint64(ms * 1e3)));
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const std::size_t at = std::size_t(std::ceil(p * double(values.size()))) - 1;
    return values[std::min(at, values.size() - 1)];
}

// Calls back when an event of one type reaches a watched object.
class EventSpy : public QObject {
  public:
    EventSpy(QObject* watched, QEvent::Type type, std::function<void()> seen)
        : type_(type), seen_(std::move(seen)) {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == type_) seen_();
        return false;
    }

  private:
    QEvent::Type type_;
    std::function<void()> seen_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir sandbox;
    const QString toolDir = sandbox.path() + "/tools/";
    QDir().mkpath(toolDir);
    writeFile(toolDir + "Lentara_empty.csv", "Lens,Fnumber,MaxAperture,Focal,Focal35,Serial\n");
    const int keys = 50;
    const QString big = makeFolder(sandbox.path() + "/24mp", {6000, 4000}, 4);
    const QString walk = makeFolder(sandbox.path() + "/12mp", {4240, 2832}, keys + 1);

    FakeDialogs dialogs;
    ToolRunner runner(LENTARA_STAGE_DIR "/");
    LensfunDatabase lenses;
    TForm1 form(dialogs, toolDir, runner, lenses, [] {});
    form.show();
    form.activateWindow();
    QWindow* window = form.windowHandle();
    // The first key event makes the keyboard device, a child of the application: here, in its
    // thread, not in the typist's.
    QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    QElapsedTimer clock;
    clock.start();
    const auto now = [&] { return double(clock.nsecsElapsed()) / 1e6; };
    const auto open = [&](const QString& folder) {
        dialogs.files = {folder};
        form.BitBtn1->click();
        form.clb1->setFocus();
    };
    const auto allRowsShown = [&] {
        for (int row = 0; row < 11; ++row)
            if (form.RxDBVerticalGrid1->model()->index(row, 1).data().toString().isEmpty())
                return false;
        return !form.Image1->picture().isNull();
    };
    const auto shown = [&] {
        return !form.previewBusy() && allRowsShown() && dialogs.count("error") == 0;
    };
    const auto select = [&](int row) {
        form.clb1->setCurrentIndex(form.clb1->model()->index(row, 0));
        waitFor(shown, "a selection's picture and rows");
    };
    bool met = true;

    // (1) A Space typed while the readout of a 24-megapixel JPEG is under way.
    open(big);
    select(0);
    std::atomic<double> typedAt{0};
    double paintedAt = 0;
    QString countBefore;
    bool readoutAtKey = false;
    EventSpy keySeen(window, QEvent::KeyPress, [&] { readoutAtKey = runner.busy(); });
    EventSpy painted(form.Label1, QEvent::Paint, [&] {
        if (paintedAt == 0 && form.Label1->text() != countBefore) paintedAt = now();
    });
    // How long one readout of these photos lasts on this machine: the keys are typed within it
    // (a fixed spread of delays left most keys after the readout on a quiet machine).
    double busySince = 0;
    std::vector<double> readouts;
    const QMetaObject::Connection timing =
        QObject::connect(&runner, &ToolRunner::busyChanged, [&](bool busy) {
            if (busy)
                busySince = now();
            else if (busySince > 0)
                readouts.push_back(now() - busySince);
        });
    for (int i = 0; i < 8; ++i) select(i % 4);
    QObject::disconnect(timing);
    if (readouts.empty()) {
        std::fprintf(stderr, "no readout was seen under way\n");
        return 2;
    }
    const double readoutMs = median(readouts);
    std::vector<double> latencies;
    int missed = 0;
    for (int attempt = 0; int(latencies.size()) < keys && attempt < 4 * keys; ++attempt) {
        select(attempt % 2);
        countBefore = form.Label1->text();
        paintedAt = 0;
        readoutAtKey = false;
        // Selected, then typed within the readout's usual time: the readout and the decoding
        // are under way.
        form.clb1->setCurrentIndex(form.clb1->model()->index(2 + attempt % 2, 0));
        const double delay = readoutMs * (attempt % 8) / 10;
        std::thread typist([&, delay] {
            sleepMs(delay);
            typedAt = now();
            type(window, Qt::Key_Space);
        });
        waitFor([&] { return paintedAt > 0; }, "the count after a Space");
        typist.join();
        if (readoutAtKey)
            latencies.push_back(paintedAt - typedAt);
        else
            ++missed;
        waitFor(shown, "the selection after a Space");
    }
    if (int(latencies.size()) < keys) {
        std::fprintf(stderr, "only %zu keys met a readout under way\n", latencies.size());
        return 2;
    }
    std::printf(
        "tick while reading 24 MP: median %.1f ms, p95 %.1f ms, worst %.1f ms over %d keys "
        "(%d more came after the readout; a readout took %.1f ms)\n",
        median(latencies), percentile(latencies, 0.95),
        *std::max_element(latencies.begin(), latencies.end()), keys, missed, readoutMs);
    met &= benchsupport::reportLimit("tick shown while reading", percentile(latencies, 0.95), 30,
                                     "ms", "p95 of 50 Space keys, 24 MP JPEG readout under way");

    // (2) A walk of 50 Down presses at 30 ms intervals.
    open(walk);
    const int rounds = 5;
    std::vector<double> fromLast, fromFirst, alone;
    for (int round = 0; round < rounds; ++round) {
        select(0);
        std::atomic<double> firstKey{0}, lastKey{0};
        std::thread typist([&] {
            const double start = now();
            for (int key = 0; key < keys; ++key) {
                sleepMs(start + 30.0 * key - now());
                const double at = now();
                if (key == 0) firstKey = at;
                lastKey = at;
                type(window, Qt::Key_Down);
            }
        });
        waitFor([&] { return form.clb1->currentIndex().row() == keys && shown(); },
                "the walk's end");
        const double end = now();
        typist.join();
        fromLast.push_back(end - lastKey);
        fromFirst.push_back(end - firstKey);

        select(0);
        const double start = now();
        select(keys);
        alone.push_back(now() - start);
    }
    std::printf(
        "walk 50 x 12 MP at 30 ms: last key to shown %.1f ms, first key to shown %.1f ms, "
        "one selection %.1f ms (medians of %d)\n",
        median(fromLast), median(fromFirst), median(alone), rounds);
    met &= benchsupport::reportPairedRatio("walk 50 keys, from the last", fromLast, "one selection",
                                           alone, 1.5);
    std::printf("NOTE %-30s from the first key %.1f ms (the keys alone take %.0f ms)\n",
                "walk 50 keys", median(fromFirst), 30.0 * (keys - 1));
    form.BitBtn2->click();
    return met ? 0 : 1;
}
