#include "photos/photopreview.h"

#include <stdexcept>
#include <utility>

#include <QtConcurrent/QtConcurrentRun>

#include "photos/folderlister.h"
#include "photos/photoextension.h"
#include "photos/picturereader.h"
#include "photos/previewcommands.h"
#include "tools/residentexiftool.h"
#include "tools/toolrunner.h"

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

PhotoPreview::PhotoPreview(ToolRunner& tools, QString temporaryDirectory, QObject* parent)
    : QObject(parent),
      tools_(tools),
      readout_(std::make_unique<ResidentExiftool>(tools)),
      thumbnailFile_(::thumbnailFile(temporaryDirectory)),
      readoutFile_(::readoutFile(temporaryDirectory)),
      exif_(QStringLiteral("exif"), readoutSettings()),
      grid_(exif_) {
    connect(readout_.get(), &ResidentExiftool::answered, this, &PhotoPreview::readoutAnswered);
    connect(readout_.get(), &ResidentExiftool::failed, this, &PhotoPreview::readoutFailed);
    connect(&hangs_, &HangWatch::hungChanged, this, &PhotoPreview::hungChanged);
}

PhotoPreview::~PhotoPreview() {
    // A dcraw under way ends in the runner on its own; nobody here hears of it.
    if (ToolJob* job = dcraw_.data()) {
        job->disconnect(this);
        job->kill();
    }
    // A decoding under way finishes in its worker thread on its own copies; nobody reads it.
    if (decoding_) decoding_->disconnect(this);
}

void PhotoPreview::endReadout() {
    // What is under way is dropped unseen, as for a selection no longer current.
    current_ = Selection{};
    current_.generation = ++generation_;
    abandonDcraw();
    readout_->stop();
    readoutAsked_.reset();
    hangs_.ended(ReadoutRun);
    pictureWanted_ = readoutWanted_ = false;
    updateBusy();
}

qint64 PhotoPreview::readoutProcessId() const { return readout_->processId(); }

void PhotoPreview::setDefaultPicture(const QImage& picture) { defaultPicture_ = picture; }

void PhotoPreview::show(const QImage& picture) {
    picture_ = picture;
    emit pictureChanged(picture_);
}

void PhotoPreview::selectionChanged(const QString& folder,
                                    const std::optional<QString>& selectedName) {
    current_ = Selection{};
    current_.generation = ++generation_;
    pictureWanted_ = readoutWanted_ = false;
    // A dcraw of a photo no longer selected would only hold up the next one.
    abandonDcraw();
    if (!selectedName) {
        updateBusy();
        show(defaultPicture_);
        return;
    }
    exif_.close();
    // The previous photo's picture never stands beside this one's name while this one loads.
    show(defaultPicture_);
    current_.path = listedPath(folder, *selectedName);
    current_.raw = photoExtension(current_.path) != QLatin1String(".jpg");
    // exiftool is asked once the picture's first step has passed, so a photo that cannot be
    // opened or a missing dcraw leaves it unused.
    try {
        if (current_.raw)
            tools_.resolve(QStringLiteral("dcraw"));
        else
            PictureFile(current_.path, pictureBox_);  // the header: data no reader takes fails now
    } catch (const std::runtime_error&) {
        updateBusy();
        throw;
    }
    pictureWanted_ = readoutWanted_ = true;
    pump();
}

void PhotoPreview::pump() {
    if (pictureWanted_ && !dcraw_ && !decoding_) startPicture();
    if (readoutWanted_ && !readoutAsked_) startReadout();
    updateBusy();
}

void PhotoPreview::startPicture() {
    pictureWanted_ = false;
    const int generation = current_.generation;
    if (!current_.raw) {
        decode(current_.path, generation);
        return;
    }
    ToolJob* job = nullptr;
    try {
        job = tools_.startCapture(QStringLiteral("dcraw"), previewArguments(current_.path),
                                  thumbnailFile_, false);
    } catch (const std::runtime_error& error) {
        report(generation, QString::fromUtf8(error.what()));
        return;
    }
    dcraw_ = job;
    hangs_.started(DcrawRun);
    connect(job, &ToolJob::ended, this, [this, job, generation] {
        dcraw_.clear();
        hangs_.ended(DcrawRun);
        if (generation != current_.generation) {  // abandoned: the next dcraw may start now
            pump();
            return;
        }
        const QString failure = tools_.captureFailure(*job);
        if (!failure.isEmpty())
            pictureDone(generation, Decoded{{}, failure});
        else
            decode(thumbnailFile_, generation);  // the next dcraw waits for this decoding
    });
}

void PhotoPreview::abandonDcraw() {
    // Killed, and kept until it has ended: the next dcraw starts only then, so the bytes the
    // killed one left in its pipe never reach the capture file the next one writes.
    if (ToolJob* job = dcraw_.data()) job->kill();
}

void PhotoPreview::decode(const QString& file, int generation) {
    decoding_ = std::make_unique<QFutureWatcher<Decoded>>();
    connect(decoding_.get(), &QFutureWatcherBase::finished, this, [this, generation] {
        const Decoded decoded = decoding_->result();
        decoding_.reset();
        pictureDone(generation, decoded);
    });
    decoding_->setFuture(QtConcurrent::run([file, box = pictureBox_] {
        try {
            return Decoded{readPictureToFit(file, box), {}};
        } catch (const std::runtime_error& error) {
            return Decoded{{}, QString::fromUtf8(error.what())};
        }
    }));
}

void PhotoPreview::pictureDone(int generation, const Decoded& decoded) {
    QString failure = decoded.error;
    if (generation == current_.generation) {
        if (failure.isEmpty()) {
            show(decoded.picture);
            if (current_.step == Step::PictureToCome) current_.step = Step::PictureShown;
            if (current_.readoutHeld) failure = loadReadout();
        } else {
            // A picture that fails ends the selection: its readout is not shown.
            current_.step = Step::Failed;
        }
        current_.readoutHeld = false;
    }
    pump();
    report(generation, failure);
}

QString PhotoPreview::loadReadout() {
    current_.readoutHeld = false;
    try {
        exif_.loadFromCsvFile(readoutFile_);
    } catch (const std::runtime_error& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

void PhotoPreview::startReadout() {
    readoutWanted_ = false;
    const int generation = current_.generation;
    try {
        readoutAsked_ = std::pair(readout_->send(readoutArguments(current_.path)), generation);
        hangs_.started(ReadoutRun);
    } catch (const std::runtime_error& error) {
        const QString message = QString::fromUtf8(error.what());
        try {
            tools_.writeCaptureFile(readoutFile_, {});  // emptied, as when the tool fails to start
        } catch (const std::runtime_error&) {
        }
        report(generation, message);
    }
}

void PhotoPreview::readoutAnswered(int ticket, const QByteArray& answer) {
    if (!readoutAsked_ || readoutAsked_->first != ticket) return;
    const int generation = readoutAsked_->second;
    readoutAsked_.reset();
    hangs_.ended(ReadoutRun);
    QString failure;
    try {
        // Every readout that runs leaves its bytes in the capture file; only the selected
        // photo's is shown, once its picture is.
        tools_.writeCaptureFile(readoutFile_, answer);
        if (generation == current_.generation) {
            if (current_.step == Step::PictureShown)
                failure = loadReadout();
            else if (current_.step == Step::PictureToCome)
                current_.readoutHeld = true;
        }
    } catch (const std::runtime_error& error) {
        failure = QString::fromUtf8(error.what());
    }
    pump();
    report(generation, failure);
}

void PhotoPreview::readoutFailed(int ticket, const QString& message) {
    if (!readoutAsked_ || readoutAsked_->first != ticket) return;
    const int generation = readoutAsked_->second;
    readoutAsked_.reset();
    hangs_.ended(ReadoutRun);
    pump();
    report(generation, message);
}

void PhotoPreview::report(int generation, const QString& message) {
    updateBusy();
    if (message.isEmpty() || generation != current_.generation) return;
    // The first failure ends the selection; what fails after it is not news, nor is the end of
    // tools stopped on request.
    if (current_.reported) return;
    current_.step = Step::Failed;
    current_.readoutHeld = false;
    current_.reported = true;
    if (!current_.stopped) emit failed(message);
}

void PhotoPreview::cancel() {
    current_.stopped = true;
    if (ToolJob* job = dcraw_.data()) job->cancel();
    if (readoutAsked_) readout_->cancel();
}

void PhotoPreview::updateBusy() {
    const bool busy = pictureWanted_ || readoutWanted_ || dcraw_ || decoding_ || readoutAsked_;
    if (busy == busy_) return;
    busy_ = busy;
    emit busyChanged(busy_);
}
