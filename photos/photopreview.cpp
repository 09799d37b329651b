#include "photos/photopreview.h"

#include <exception>
#include <utility>

#include "photos/folderlister.h"
#include "photos/photoextension.h"
#include "photos/picturereader.h"
#include "photos/previewcommands.h"
#include "tools/residentexiftool.h"
#include "tools/toolrunner.h"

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
      readout_(std::make_unique<ResidentExiftool>(tools)),
      thumbnailFile_(::thumbnailFile(temporaryDirectory)),
      readoutFile_(::readoutFile(temporaryDirectory)),
      exif_(QStringLiteral("exif"), readoutSettings()),
      grid_(exif_) {}

PhotoPreview::~PhotoPreview() = default;

void PhotoPreview::endReadout() { readout_->stop(); }

qint64 PhotoPreview::readoutProcessId() const { return readout_->processId(); }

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
    latest_ = Selection{folder, selectedName};
    if (selecting_) return;  // the selection under way takes it up
    selecting_ = true;
    const struct Done {
        PhotoPreview& preview;
        ~Done() {
            preview.selecting_ = false;
            preview.latest_.reset();
        }
    } done{*this};
    while (latest_) {
        const Selection selection = *std::exchange(latest_, std::nullopt);
        showSelection(selection);
    }
}

void PhotoPreview::showSelection(const Selection& selection) {
    if (!selection.name) {
        show(defaultPicture_);
        return;
    }
    BusyScope busy(busyIndicator_);
    exif_.close();

    // exiftool reads the photo while the picture is made here. It is asked once the picture's
    // first step has passed, so a photo that cannot be opened or a missing dcraw leaves it unused.
    const QString path = listedPath(selection.folder, *selection.name);
    std::optional<int> readout;
    std::exception_ptr readoutFailure;
    const auto startReadout = [&] {
        try {
            readout = readout_->send(readoutArguments(path));
        } catch (const std::runtime_error&) {
            readoutFailure = std::current_exception();  // reported once the picture is shown
        }
    };
    try {
        if (photoExtension(path) == QLatin1String(".jpg")) {
            PictureFile picture(path, pictureBox_);
            startReadout();
            show(picture.read());
        } else {
            tools_.resolve(QStringLiteral("dcraw"));
            startReadout();
            tools_.captureRun(QStringLiteral("dcraw"), previewArguments(path), thumbnailFile_,
                              false);
            if (superseded()) return;  // its readout answer is dropped by the next one
            show(readPictureToFit(thumbnailFile_, pictureBox_));
        }
    } catch (const std::runtime_error&) {
        if (readout) readout_->discard(*readout);  // the answer nobody will read
        throw;
    }

    if (readoutFailure) {
        tools_.writeCaptureFile(readoutFile_, {});  // emptied, as when the tool fails to start
        std::rethrow_exception(readoutFailure);
    }
    readout_->receive(*readout, readoutFile_);
    if (superseded()) return;
    exif_.loadFromCsvFile(readoutFile_);
}
