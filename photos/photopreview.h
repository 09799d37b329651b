#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

#include "formats/csvdataset.h"
#include "photos/exifgridmodel.h"
#include "photos/hangwatch.h"

class ResidentExiftool;
class ToolJob;
class ToolRunner;

// The preview `Image1` and the EXIF readout `exif` of the selected photo, without widgets. A
// ".jpg" photo is shown itself; any other photo shows the preview that dcraw extracts from it.
// exiftool writes the readout, which `exif` reads and the grid model shows; it stays running
// between selections and reads the photo while the picture is decoded beside the window.
//
// Nothing here waits: a selection starts its work and returns. One picture (dcraw, then the
// decoding in a worker thread) and one readout are under way at a time; a selection made
// meanwhile is taken up as soon as the work under way ends (a dcraw of a photo no longer selected
// is ended at once), and only the latest selection is ever shown: what arrives for a photo no
// longer selected is dropped unseen.
class PhotoPreview : public QObject {
    Q_OBJECT
  public:
    // The box `Image1` shows pictures in.
    static constexpr QSize defaultPictureBox{328, 224};

    PhotoPreview(ToolRunner& tools, QString temporaryDirectory, QObject* parent = nullptr);
    ~PhotoPreview() override;

    // The picture shown while no photo is selected (`img_def`).
    void setDefaultPicture(const QImage& picture);
    // Pictures are decoded to fit this box (the window may pass it in device pixels).
    void setPictureBox(const QSize& box) { pictureBox_ = box; }

    // `clb1SelectionChange`: with nothing selected the default picture comes back and the readout
    // stays as it is. Otherwise the readout is closed, the default picture stands in while the
    // photo folder + "/" + name is loaded and read out. A photo that cannot be opened, or a
    // missing dcraw, fails before exiftool is asked. Failures are reported by failed(), for the
    // selection shown only, the first one alone; what was done by then stays done (a failed
    // picture leaves the default one, a failed readout stays closed). The readout is shown once
    // the picture is, never after a failed picture.
    void selectionChanged(const QString& folder, const std::optional<QString>& selectedName);
    // Stops the tools of the selection under way (the stop dialog): its dcraw and its readout. A
    // stop asked for is no failure: nothing is reported for that selection.
    void cancel();
    // How long one dcraw or readout may run before hungChanged(true).
    void setHangDelay(int milliseconds) { hangs_.setDelay(milliseconds); }
    // Ends the exiftool that serves the readouts and drops the work under way; the next
    // selection starts a new one.
    void endReadout();
    // Process id of that exiftool; 0 when none runs.
    qint64 readoutProcessId() const;
    // Whether the selection shown still has its picture or readout to come.
    bool busy() const { return busy_; }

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
    // busy() changed: false once the latest selection's picture and readout are shown (or failed).
    void busyChanged(bool busy);
    // A step of the selection shown failed, with the user-visible message.
    void failed(const QString& message);
    // A dcraw or readout has run for the hang delay (true), or every such run has ended.
    void hungChanged(bool hung);

  private:
    struct Decoded {
        QImage picture;
        QString error;
    };
    enum class Step { PictureToCome, PictureShown, Failed };
    struct Selection {
        int generation = 0;
        QString path;
        bool raw = false;
        Step step = Step::PictureToCome;
        bool readoutHeld = false;  // its readout is in the capture file, shown with the picture
        bool reported = false;     // a failure of it was reported
        bool stopped = false;      // its tools were stopped on request
    };
    enum ToolRun { DcrawRun, ReadoutRun };

    void show(const QImage& picture);
    void pump();
    void startPicture();
    void decode(const QString& file, int generation);
    void pictureDone(int generation, const Decoded& decoded);
    QString loadReadout();
    void startReadout();
    void readoutAnswered(int ticket, const QByteArray& answer);
    void readoutFailed(int ticket, const QString& message);
    void report(int generation, const QString& message);
    void abandonDcraw();
    void updateBusy();

    ToolRunner& tools_;
    std::unique_ptr<ResidentExiftool> readout_;
    Selection current_;
    int generation_ = 0;
    bool pictureWanted_ = false;  // the current selection's picture is still to start
    bool readoutWanted_ = false;  // the current selection's readout is still to start
    QPointer<ToolJob> dcraw_;     // the picture's first step, under way
    std::unique_ptr<QFutureWatcher<Decoded>> decoding_;  // the picture's decoding, under way
    std::optional<std::pair<int, int>> readoutAsked_;    // ticket and generation under way
    bool busy_ = false;
    QString thumbnailFile_;
    QString readoutFile_;
    QSize pictureBox_ = defaultPictureBox;
    QImage defaultPicture_;
    HangWatch hangs_;
    QImage picture_;
    CsvDataset exif_;
    ExifGridModel grid_;
};
