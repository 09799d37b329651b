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
// The picture encoded as JPEG (quality 90) or as binary PPM ("P6").
QByteArray jpegBytes(const QImage& picture);
QByteArray ppmBytes(const QImage& picture);

// Mean absolute difference per colour channel (0-255) of two pictures of the same size; -1 when
// the sizes differ.
double meanDifference(const QImage& a, const QImage& b);

}  // namespace picturefixture
