// Draws the window's pictures into the folder given as the only argument. Run by hand when a
// picture changes; the results are committed beside this file (data/pictures/).
#include <cmath>
#include <cstdio>

#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QRadialGradient>
#include <QString>
#include <QtMath>

namespace {

QImage transparentImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // The constructor leaves the pixels uninitialised, so they have to be cleared before soft
    // edges are blended over them.
    image.fill(Qt::transparent);
    return image;
}

// A filled arrow head whose tip is at `tip`, pointing along `angle` (degrees, 0 = right).
QPolygonF arrowHead(QPointF tip, double angle, double length, double halfWidth) {
    const double a = qDegreesToRadians(angle);
    // The picture's y axis points down, so the sine is negated to keep angles counter-clockwise:
    // 90 gives (0, -1), which is up.
    const QPointF dir(std::cos(a), -std::sin(a));
    const QPointF normal(-dir.y(), dir.x());
    // For a tip at (31, 16), angle 0, length 8 and half width 6, the base is (23, 16) and the
    // corners are (23, 22) and (23, 10).
    const QPointF base = tip - dir * length;
    return QPolygonF({tip, base + normal * halfWidth, base - normal * halfWidth});
}

// The title picture shown while no photo is: name, copyright line, request to choose a folder.
QImage defaultPicture() {
    // No alpha channel: the gradient covers every pixel, and the picture is saved as JPEG, which
    // has no transparency.
    QImage image(328, 224, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 224);
    sky.setColorAt(0, QColor(250, 250, 247));
    sky.setColorAt(1, QColor(224, 226, 230));
    p.fillRect(image.rect(), sky);

    // A faint lens outline behind the name.
    p.setPen(QPen(QColor(200, 204, 212), 6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(164, 78), 70, 70);
    p.setPen(QPen(QColor(210, 213, 220), 2));
    p.drawEllipse(QPointF(164, 78), 52, 52);

    QFont title("DejaVu Sans");
    title.setPixelSize(64);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(200, 24, 24));
    p.drawText(QRect(0, 30, 328, 90), Qt::AlignCenter, QStringLiteral("Lentara"));

    QFont small("DejaVu Sans");
    small.setPixelSize(12);
    p.setFont(small);
    p.setPen(QColor(60, 60, 60));
    p.drawText(QRect(0, 124, 328, 20), Qt::AlignCenter,
               QStringLiteral("Copyright \u00A9 2021 Lentara - Obiettivi manuali"));

    QFont request("DejaVu Sans");
    request.setPixelSize(15);
    request.setBold(true);
    p.setFont(request);
    p.setPen(QColor(30, 60, 120));
    p.drawText(QRect(0, 160, 328, 24), Qt::AlignCenter,
               QStringLiteral("Selezionare una cartella di foto"));
    small.setPixelSize(11);
    // The painter holds its own copy of the font, so the new size takes effect only once it is set
    // again.
    p.setFont(small);
    p.setPen(QColor(70, 70, 70));
    p.drawText(QRect(0, 186, 328, 20), Qt::AlignCenter,
               QStringLiteral("con il pulsante \u00ABSeleziona Cartella\u00BB"));
    return image;
}

// The program's logo: a lens front seen head-on, with six aperture blades.
QImage logo() {
    QImage image = transparentImage(128);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(64, 64);
    // The 4 pixel pen straddles the circle of radius 60, so the rim reaches 62, where the gradient
    // ends too, and leaves 2 pixels of the 128 free on each side.
    QRadialGradient barrel(c, 62);
    barrel.setColorAt(0.0, QColor(90, 90, 96));
    barrel.setColorAt(1.0, QColor(20, 20, 24));
    p.setPen(QPen(QColor(200, 24, 24), 4));
    p.setBrush(barrel);
    p.drawEllipse(c, 60, 60);
    p.setPen(QPen(QColor(170, 170, 176), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, 48, 48);

    QPolygonF blades;
    for (int i = 0; i < 6; ++i) {
        // Corners from 30 to 330 degrees put one point of the hexagon straight down and one
        // straight up: i = 1 gives (64, 94), i = 4 gives (64, 34).
        const double a = qDegreesToRadians(30.0 + 60.0 * i);
        blades << c + QPointF(std::cos(a), std::sin(a)) * 30;
    }
    // The centre is moved up and left for an off-centre highlight; corners farther than 34 from it
    // take the end colour.
    QRadialGradient glass(c - QPointF(8, 8), 34);
    glass.setColorAt(0.0, QColor(150, 190, 235));
    glass.setColorAt(1.0, QColor(30, 60, 120));
    p.setPen(QPen(QColor(15, 15, 18), 2));
    p.setBrush(glass);
    p.drawPolygon(blades);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 170));
    p.drawEllipse(QPointF(54, 52), 7, 5);
    return image;
}

// Open folder with an arrow pointing into it.
QImage folderIcon() {
    QImage image = transparentImage(32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(150, 105, 20), 1.2));
    p.setBrush(QColor(235, 180, 60));
    QPainterPath back;
    back.moveTo(2, 10);
    back.lineTo(11, 10);
    back.lineTo(13, 13);
    back.lineTo(26, 13);
    back.lineTo(26, 28);
    back.lineTo(2, 28);
    back.closeSubpath();
    p.drawPath(back);
    p.setBrush(QColor(250, 210, 100));
    p.drawPolygon(QPolygonF({{6, 17}, {31, 17}, {26, 28}, {2, 28}}));
    p.setPen(QPen(QColor(30, 110, 40), 3, Qt::SolidLine, Qt::RoundCap));
    // The shaft runs on to y = 10 although the head's base is at y = 9, so the round cap
    // disappears inside the head.
    p.drawLine(QPointF(19, 1.5), QPointF(19, 10));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 110, 40));
    p.drawPolygon(arrowHead({19, 16}, -90, 7, 5));
    return image;
}

// Two circular arrows chasing each other.
QImage refreshIcon() {
    QImage image = transparentImage(48);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF ring(8, 8, 32, 32);
    const QColor colour(30, 110, 190);
    p.setPen(QPen(colour, 5, Qt::SolidLine, Qt::FlatCap));
    // Qt counts arc angles in sixteenths of a degree: the arcs run from 20 to 160 and from 200 to
    // 340, leaving two gaps of 40 degrees for the heads.
    p.drawArc(ring, 20 * 16, 140 * 16);
    p.drawArc(ring, 200 * 16, 140 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    const QPointF centre = ring.center();
    // These are the arcs' ends, 20 + 140 and 200 + 140, and have to change with them. The head's
    // tip lies 5 beyond the end and its base 5 before it, so it covers the flat end of the stroke.
    for (double endAngle : {160.0, 340.0}) {
        const double a = qDegreesToRadians(endAngle);
        const QPointF end = centre + QPointF(std::cos(a), -std::sin(a)) * 16;
        // Tangent direction of a counter-clockwise arc at its end point.
        p.drawPolygon(arrowHead(end + QPointF(std::cos(a + M_PI / 2), -std::sin(a + M_PI / 2)) * 5,
                                endAngle + 90, 10, 7));
    }
    return image;
}

// Exit sign: an open door with an arrow leaving it.
QImage exitIcon() {
    QImage image = transparentImage(32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 1.5));
    p.setBrush(QColor(235, 235, 235));
    p.drawRect(QRectF(3, 3, 16, 26));
    p.setBrush(QColor(150, 95, 50));
    p.drawPolygon(QPolygonF({{3, 3}, {12, 7}, {12, 31}, {3, 29}}));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(240, 210, 80));
    p.drawEllipse(QPointF(10, 18), 1.2, 1.2);
    p.setPen(QPen(QColor(200, 24, 24), 3.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(15, 16), QPointF(24, 16));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 24, 24));
    p.drawPolygon(arrowHead({31, 16}, 0, 8, 6));
    return image;
}

bool save(const QImage& image, const QString& path, const char* format, int quality = -1) {
    if (image.save(path, format, quality)) return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // The platform is read when the application object is built, so it has to be set before that.
    // Offscreen needs no display; a value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Checked after the application is built because Qt removes its own options, such as
    // -platform, from argc and argv.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]) + "/";
    // The chain stops at the first picture that cannot be written; those saved before it stay in
    // the folder.
    const bool ok = save(defaultPicture(), dir + "default.jpg", "JPEG", 92) &&
                    save(logo(), dir + "logo.png", "PNG") &&
                    save(folderIcon(), dir + "folder.png", "PNG") &&
                    save(refreshIcon(), dir + "refresh.png", "PNG") &&
                    save(exitIcon(), dir + "exit.png", "PNG");
    return ok ? 0 : 1;
}
