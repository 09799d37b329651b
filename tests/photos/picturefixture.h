#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

// Pictures made by the tests.
namespace picturefixture {

// A photo-like picture (gradient, many overlapping shapes), the same for the same size.
QImage detailedPicture(QSize size);
// A picture of one colour.
QImage plainPicture(QSize size, QColor colour);
// A small 64 x 48 picture whose every pixel depends on seed, so a changed byte of image data
// shows and two seeds give two pictures.
QImage seededPicture(int seed);
// The picture encoded as JPEG (quality 90) or as binary PPM ("P6").
QByteArray jpegBytes(const QImage& picture);
QByteArray ppmBytes(const QImage& picture);

// Mean absolute difference per colour channel (0-255) of two pictures of the same size; -1 when
// the sizes differ.
double meanDifference(const QImage& a, const QImage& b);

}  // namespace picturefixture
