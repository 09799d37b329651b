#include "photos/picturereader.h"

#include <algorithm>
#include <stdexcept>

#include "formats/failure.h"

QSize fitInside(const QSize& picture, const QSize& box) {
    if (picture.isEmpty() || box.isEmpty()) return {};
    const qint64 pw = picture.width(), ph = picture.height();
    const qint64 bw = box.width(), bh = box.height();
    qint64 w = bw, h = bh;
    if (bw * ph <= bh * pw)
        h = (bw * ph * 2 + pw) / (pw * 2);  // width limits; height rounded to nearest
    else
        w = (bh * pw * 2 + ph) / (ph * 2);
    return {int(std::max<qint64>(w, 1)), int(std::max<qint64>(h, 1))};
}

namespace {

// The JPEG decoder scales by 1/2, 1/4 or 1/8 while decoding. Decoding to at least twice the shown
// size and scaling the rest smoothly looks like a full decode scaled down; decoding straight to the
// shown size would alias fine detail.
QSize jpegDecodeSize(const QSize& stored, const QSize& shown) {
    for (const int denominator : {8, 4, 2}) {
        const QSize reduced((stored.width() + denominator - 1) / denominator,
                            (stored.height() + denominator - 1) / denominator);
        if (reduced.width() >= 2 * shown.width() && reduced.height() >= 2 * shown.height())
            return reduced;
    }
    return stored;
}

}  // namespace

PictureFile::PictureFile(const QString& path, const QSize& box) : file_(path), box_(box) {
    if (!file_.open(QIODevice::ReadOnly)) fail(unableToOpen(path, file_.errorString()));
    if (file_.size() == 0) return;

    reader_.setDevice(&file_);
    reader_.setDecideFormatFromContent(true);
    reader_.setAutoTransform(false);  // shown as stored, whatever the environment asks
    reader_.setQuality(100);          // the JPEG decoder's careful path when it scales
    if (!reader_.canRead()) throw std::runtime_error(reader_.errorString().toStdString());
    const QSize stored = reader_.size();
    shown_ = fitInside(stored, box);
    if (shown_.isValid() && reader_.format() == "jpeg")
        reader_.setScaledSize(jpegDecodeSize(stored, shown_));
}

QImage PictureFile::read() {
    if (!reader_.device()) return {};  // an empty file
    QImage image = reader_.read();
    if (image.isNull()) throw std::runtime_error(reader_.errorString().toStdString());
    const QSize wanted = shown_.isValid() ? shown_ : fitInside(image.size(), box_);
    if (wanted.isValid() && image.size() != wanted)
        image = image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage readPictureToFit(const QString& path, const QSize& box) {
    return PictureFile(path, box).read();
}
