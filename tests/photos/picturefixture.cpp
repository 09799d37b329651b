/*
 * Makes pictures in memory, encodes them, and measures how far two pictures are apart. The drawing
 * uses fixed seeds or plain arithmetic, so a test can build the same picture again and compare it
 * with what it got back.
 */
#include "picturefixture.h"

#include <QBuffer>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>

#include <cstdlib>

namespace picturefixture {

QImage detailedPicture(QSize size) {
    QImage picture(size, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(200, 30, 30));
    gradient.setColorAt(1, QColor(20, 40, 220));
    painter.fillRect(picture.rect(), gradient);
    // The fixed seed makes every call repeat the same shapes.
    QRandomGenerator random(42);
    painter.setPen(Qt::NoPen);
    // The number of shapes grows with the area: 400 x 300 gives 30 + 20 = 50, and a tiny picture
    // still gets 20.
    const int shapes = size.width() * size.height() / 4000 + 20;
    for (int i = 0; i < shapes; ++i) {
        painter.setBrush(QColor::fromRgb(random.generate()));
        // Adding 2 keeps the bound above zero for narrow pictures; a width of 400 gives diameters
        // from 0 to 51.
        const int d = random.bounded(size.width() / 8 + 2);
        painter.drawEllipse(random.bounded(size.width()), random.bounded(size.height()), d, d);
    }
    // Painting ends before the image is handed out, so no painter is still active on it.
    painter.end();
    return picture;
}

// Red and green carry the seed and blue depends on position alone. Pixel (10, 10) with seed 7 is
// (47, 57, 100).
QImage seededPicture(int seed) {
    QImage image(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 4 + seed) % 256, (y * 5 + seed) % 256, (x * y) % 256));
    return image;
}

QImage plainPicture(QSize size, QColor colour) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(colour);
    return picture;
}

namespace {
// A quality of -1 leaves the choice to Qt's default.
QByteArray encode(const QImage& picture, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format, quality);
    return bytes;
}
}  // namespace

QByteArray jpegBytes(const QImage& picture) { return encode(picture, "JPG", 90); }
QByteArray ppmBytes(const QImage& picture) { return encode(picture, "PPM", -1); }

double meanDifference(const QImage& a, const QImage& b) {
    // Two null pictures have equal sizes, so the null check is what prevents a division by zero
    // below.
    if (a.size() != b.size() || a.isNull()) return -1;
    // One common 32-bit format lets each line be read as QRgb values, whatever the inputs used.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            sum += std::abs(qRed(p[col]) - qRed(q[col])) +
                   std::abs(qGreen(p[col]) - qGreen(q[col])) +
                   std::abs(qBlue(p[col]) - qBlue(q[col]));
    }
    return sum / (3.0 * x.width() * x.height());
}

}  // namespace picturefixture
