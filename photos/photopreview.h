#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "catalogue/csvdataset.h"
#include "photos/exifgridmodel.h"

class ResidentExiftool;
class ToolRunner;

// The preview `Image1` and the EXIF readout `exif` of the selected photo, without widgets. A
// ".jpg" photo is shown itself; any other photo shows the preview that dcraw extracts from it.
// exiftool writes the readout, which `exif` reads and the grid model shows; it stays running
// between selections and reads the photo while the picture is decoded here.
class PhotoPreview : public QObject {
    Q_OBJECT
  public:
    // The box `Image1` shows pictures in.
    static constexpr QSize defaultPictureBox{328, 224};

    PhotoPreview(const ToolRunner& tools, QString temporaryDirectory, QObject* parent = nullptr);
    ~PhotoPreview() override;

    // The picture shown while no photo is selected (`img_def`).
    void setDefaultPicture(const QImage& picture);
    // Pictures are decoded to fit this box (the window may pass it in device pixels).
    void setPictureBox(const QSize& box) { pictureBox_ = box; }
    // Called with true when a photo's selection starts its work and with false when that ends,
    // however it ends; the window holds its tool wait (busy cursor, held input, stop dialog) for
    // that span.
    void setBusyIndicator(std::function<void(bool busy)> indicator);

    // `clb1SelectionChange`: with nothing selected the default picture comes back and the readout
    // stays as it is. Otherwise the readout is closed, the photo folder + "/" + name is shown and
    // read out. Failures throw std::runtime_error with the user-visible message; what was done by
    // then stays done (a failed picture keeps the previous one, a failed readout stays closed).
    // A selection made while one is under way (from inside its wait) is taken up when that one
    // has made its picture, and only the latest is shown and read out.
    void selectionChanged(const QString& folder, const std::optional<QString>& selectedName);
    // Ends the exiftool that serves the readouts; the next selection starts a new one.
    void endReadout();
    // Process id of that exiftool; 0 when none runs.
    qint64 readoutProcessId() const;

    const QImage& picture() const { return picture_; }
    const CsvDataset& exif() const { return exif_; }
    ExifGridModel& grid() { return grid_; }
    const QString& thumbnailFile() const { return thumbnailFile_; }

    // Settings of the readout dataset: double quote, blanks kept, fields from each file's first
    // line, values cut to 255 bytes.
    static CsvDataset::Settings readoutSettings();

  signals:
    // The picture to show changed (also after a step that failed later).
    void pictureChanged(const QImage& picture);

  private:
    struct Selection {
        QString folder;
        std::optional<QString> name;
    };
    void show(const QImage& picture);
    // One selection's picture and readout; left early when a later selection came in meanwhile.
    void showSelection(const Selection& selection);
    bool superseded() const { return latest_.has_value(); }

    const ToolRunner& tools_;
    std::unique_ptr<ResidentExiftool> readout_;
    std::optional<Selection> latest_;  // the selection still to show
    bool selecting_ = false;
    QString thumbnailFile_;
    QString readoutFile_;
    QSize pictureBox_ = defaultPictureBox;
    QImage defaultPicture_;
    QImage picture_;
    std::function<void(bool)> busyIndicator_;
    CsvDataset exif_;
    ExifGridModel grid_;
};
