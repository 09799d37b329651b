#include "photos/photopreview.h"

#include <utility>

#include "app/toolrunner.h"
#include "photos/photoextension.h"
#include "photos/picturereader.h"
#include "photos/previewcommands.h"

namespace {

// Reports busy for as long as it lives, so an exception cannot leave the busy cursor on.
class BusyScope {
  public:
    explicit BusyScope(const std::function<void(bool)>& indicator) : indicator_(indicator) {
        if (indicator_) indicator_(true);
    }
    ~BusyScope() {
        if (indicator_) indicator_(false);
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    const std::function<void(bool)>& indicator_;
};

}  // namespace

CsvDataset::Settings PhotoPreview::readoutSettings() {
    CsvDataset::Settings settings;
    settings.csv.delimiter = ',';
    settings.csv.quoteChar = '"';
    settings.csv.ignoreOuterWhitespace = false;
    settings.csv.quoteOuterWhitespace = true;
    settings.defaultFieldLength = 255;
    settings.fieldsFromEachFile = true;
    return settings;
}

PhotoPreview::PhotoPreview(const ToolRunner& tools, QString temporaryDirectory, QObject* parent)
    : QObject(parent),
      tools_(tools),
      thumbnailFile_(::thumbnailFile(temporaryDirectory)),
      readoutFile_(::readoutFile(temporaryDirectory)),
      exif_(QStringLiteral("exif"), readoutSettings()),
      grid_(exif_) {}

void PhotoPreview::setDefaultPicture(const QImage& picture) { defaultPicture_ = picture; }

void PhotoPreview::setBusyIndicator(std::function<void(bool)> indicator) {
    busyIndicator_ = std::move(indicator);
}

void PhotoPreview::show(const QImage& picture) {
    picture_ = picture;
    emit pictureChanged(picture_);
}

void PhotoPreview::selectionChanged(const QString& folder,
                                    const std::optional<QString>& selectedName) {
    if (!selectedName) {
        show(defaultPicture_);
        return;
    }
    BusyScope busy(busyIndicator_);
    exif_.close();

    const QString path = folder + u'/' + *selectedName;
    if (photoExtension(path) == QLatin1String(".jpg")) {
        show(readPictureToFit(path, pictureBox_));
    } else {
        tools_.captureRun(QStringLiteral("dcraw"), previewArguments(path), thumbnailFile_, false);
        show(readPictureToFit(thumbnailFile_, pictureBox_));
    }

    tools_.captureRun(QStringLiteral("exiftool"), readoutArguments(path), readoutFile_, true);
    exif_.loadFromCsvFile(readoutFile_);
}
