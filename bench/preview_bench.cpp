// Selecting a 24-megapixel JPEG: the preview's loading at the size shown against a full decode of
// the same file, in the same run. Goal: at most one third of the full decode's time, with a
// picture that looks the same.
#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/benchsupport.h"
#include "photos/photopreview.h"
#include "photos/picturereader.h"
#include "tests/photos/picturefixture.h"

namespace {

// A photo-like picture of 6000 x 4000: smooth gradient, many shapes, fine lines.
QImage makePhoto() {
    const QSize size(6000, 4000);
    QImage picture(size, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(210, 120, 40));
    gradient.setColorAt(1, QColor(30, 60, 180));
    painter.fillRect(picture.rect(), gradient);
    QRandomGenerator random(7);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 4000; ++i) {
        painter.setBrush(QColor::fromRgb(random.generate()));
        const int d = random.bounded(300) + 2;
        painter.drawEllipse(random.bounded(size.width()), random.bounded(size.height()), d, d);
    }
    painter.setPen(QPen(Qt::white, 2));
    for (int x = 0; x < size.width(); x += 23) painter.drawLine(x, 0, x + 900, size.height());
    painter.end();
    return picture;
}

// Median of several runs of f, in milliseconds; keeps the last result in out.
template <typename F>
double medianMs(int runs, F f, QImage& out) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) times.push_back(benchsupport::timeMs([&] { out = f(); }));
    return benchsupport::median(times);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) return 2;
    const QString path = dir.path() + "/IMG_24MP.jpg";
    if (!makePhoto().save(path, "JPG", 92)) return 2;
    const QSize box = PhotoPreview::defaultPictureBox;
    const int runs = 5;

    QImage full;
    const double fullMs = medianMs(
        runs,
        [&] {
            QImageReader reader(path);
            return reader.read();
        },
        full);
    QImage shown;
    const double shownMs = medianMs(
        runs, [&] { return readPictureToFit(path, box); }, shown);

    const QImage reference =
        full.scaled(fitInside(full.size(), box), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    std::printf("picture          %d x %d (%.1f MB JPEG), shown at %d x %d\n", full.width(),
                full.height(), double(QFileInfo(path).size()) / 1e6, shown.width(), shown.height());
    std::printf("full decode      %8.1f ms (median of %d)\n", fullMs, runs);
    std::printf("preview loading  %8.1f ms (median of %d)\n", shownMs, runs);
    std::printf("mean difference  %8.2f levels per channel against the full decode scaled\n",
                picturefixture::meanDifference(shown, reference));
    // "--save DIR" keeps both pictures for a look side by side.
    const QStringList arguments = app.arguments();
    const qsizetype save = arguments.indexOf("--save");
    if (save > 0 && save + 1 < arguments.size()) {
        shown.save(arguments[save + 1] + "/preview_shown.png");
        reference.save(arguments[save + 1] + "/preview_full_scaled.png");
    }
    const bool met =
        benchsupport::reportRatio("preview 24 MP JPEG", shownMs, "full decode", fullMs, 1.0 / 3.0);
    return met ? 0 : 1;
}
