#pragma once

#include <QObject>
#include <QString>

#include <optional>

#include "catalogue/knownlenses.h"

class CsvDataset;
class LensfunDatabase;

// Whether raw developers will find the current lens in lensfun's database by its description,
// as one line: "lensfun: <maker> <name>" for the lens lensfun's own lookup finds, "lensfun: non
// riconosciuto", or "lensfun: database non trovato". It follows the current record as the entries
// do, and is empty while the database loads and while there is no current lens. It is what needs
// the database first: it asks for it as soon as the event loop runs.
class LensRecognition : public QObject {
    Q_OBJECT
  public:
    static inline const QString notRecognised = QStringLiteral("lensfun: non riconosciuto");
    static inline const QString noDatabase = QStringLiteral("lensfun: database non trovato");
    static QString recognisedCaption(const KnownLens& lens);

    LensRecognition(CsvDataset& list, LensfunDatabase& lenses, QObject* parent = nullptr);

    const QString& caption() const { return caption_; }

  signals:
    void captionChanged();

  private:
    void refresh();

    CsvDataset& list_;
    LensfunDatabase& lenses_;
    std::optional<QString> lookedUp_;  // the description the caption tells of
    QString caption_;
};
