#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include "catalogue/knownlenses.h"

// lensfun's lens database, the one raw developers (darktable, RawTherapee, digiKam) find a lens's
// corrections in by the lens name written in the photo. The only place that sees lensfun itself.
//
// Loading takes a tenth of a second or more, so it happens once, in a worker thread, the first
// time something asks for it; ready() then tells. Everything else runs in the thread that owns
// the object: lensfun's lookup is not safe to run in two threads at once.
class LensfunDatabase : public QObject {
    Q_OBJECT
  public:
    // The database where lensfun itself looks for it (the system's, and the user's own additions).
    explicit LensfunDatabase(QObject* parent = nullptr);
    // Only the database files (*.xml) of one folder.
    explicit LensfunDatabase(const QString& folder, QObject* parent = nullptr);
    ~LensfunDatabase() override;

    // Starts loading, the first time only.
    void load();
    // Loaded (or found missing).
    bool isReady() const { return data_ != nullptr; }
    // Loaded and holding lenses; false while not ready.
    bool found() const;
    // Every lens, once per maker and name; empty while not ready.
    const KnownLensIndex& lenses() const;

    // The lens lensfun's own lookup finds for a lens description, as a raw developer looks up the
    // lens name of a photo (every word of the description in the lens's name; the description's
    // focal length and aperture, when it gives them, the lens's own): the best match. None when
    // nothing matches, the description is blank or the database is missing. Loads the database
    // first when it is not ready, and waits for it.
    std::optional<KnownLens> recognise(const QString& description);

  signals:
    // The load has ended, with or without a database.
    void ready();

  private:
    struct Data;
    // Runs in a worker thread.
    static std::shared_ptr<Data> loadFrom(const std::optional<QString>& folder);
    void take(std::shared_ptr<Data> data);

    std::optional<QString> folder_;
    QFutureWatcher<std::shared_ptr<Data>> loading_;
    bool started_ = false;
    std::shared_ptr<Data> data_;
};
