/*
 * Paints one image in a widget: each new picture schedules a repaint, which asks pictureRect where
 * to draw.
 */
#include "app/picturebox.h"

#include <QPainter>

PictureBox::PictureBox(Fit fit, QWidget* parent) : QWidget(parent), fit_(fit) {}

void PictureBox::setPicture(const QImage& picture) {
    picture_ = picture;
    update();
}

QRect PictureBox::pictureRect() const {
    if (picture_.isNull()) return {};
    if (fit_ == Fit::Stretch) return rect();
    const QSize size = picture_.size().scaled(this->size(), Qt::KeepAspectRatio);
    // Half the spare room goes on each side: a 200x100 picture in a 100x100 box becomes 100x50,
    // drawn from (0, 25).
    return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void PictureBox::paintEvent(QPaintEvent*) {
    if (picture_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(pictureRect(), picture_);
}
