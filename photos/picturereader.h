#pragma once

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSize>
#include <QString>

// The size a picture takes when scaled up or down to fit inside box with its aspect ratio kept
// (each side at least 1 pixel); empty when either size is empty.
QSize fitInside(const QSize& picture, const QSize& box);

// Reads the picture in a file, choosing the reader by the content (dcraw writes some previews as
// PPM), scaled to the size that fits box. A JPEG is scaled down while it is decoded, which is far
// quicker than a full decode for a large photo and looks the same on screen.
// An empty file gives a null image. Throws std::runtime_error with "Unable to open file \"<path>\":
// <reason>" when the file cannot be opened, and with the reader's own message when no reader takes
// the data.
QImage readPictureToFit(const QString& path, const QSize& box);

// readPictureToFit in two steps: opening the file and reading its header, which fail at once for a
// missing file or data no reader takes, then the decoding, so other work can start in between.
class PictureFile {
  public:
    PictureFile(const QString& path, const QSize& box);
    PictureFile(const PictureFile&) = delete;
    PictureFile& operator=(const PictureFile&) = delete;

    QImage read();

  private:
    QFile file_;
    QImageReader reader_;
    QSize box_;
    QSize shown_;
};
