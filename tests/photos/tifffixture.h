#pragma once

#include <QByteArray>
#include <QSize>

// Small TIFF-structured files built byte by byte for the dcraw tests.
namespace tifffixture {

// An uncompressed RGB TIFF filled with one grey level, carrying a Make tag: a photo that holds no
// embedded preview.
QByteArray plainTiff(QSize size, const QByteArray& make);

// A DNG-structured raw file: the first directory is the JPEG preview (previewSize as declared),
// the sub-directory a 16-bit CFA image of rawSize. dcraw takes the larger image as the raw one, so
// rawSize must hold more pixels than previewSize.
QByteArray rawWithPreview(const QByteArray& jpeg, QSize previewSize, QSize rawSize,
                          const QByteArray& make, const QByteArray& model);

}  // namespace tifffixture
