#include "catalogue/lensrecognition.h"

#include "catalogue/lenscatalogue.h"
#include "catalogue/lensfundatabase.h"
#include "formats/csvdataset.h"

QString LensRecognition::recognisedCaption(const KnownLens& lens) {
    return QStringLiteral("lensfun: ") + lens.maker + u' ' + lens.name;
}

LensRecognition::LensRecognition(CsvDataset& list, LensfunDatabase& lenses, QObject* parent)
    : QObject(parent), list_(list), lenses_(lenses) {
    connect(&list_, &CsvDataset::changed, this, &LensRecognition::refresh);
    connect(&lenses_, &LensfunDatabase::ready, this, &LensRecognition::refresh);
    // Once the event loop runs: the load's thread would otherwise take processor time from the
    // window being built and shown.
    QMetaObject::invokeMethod(
        this, [this] { lenses_.load(); }, Qt::QueuedConnection);
    refresh();
}

void LensRecognition::refresh() {
    QString caption;
    std::optional<QString> description;
    if (!lenses_.isReady()) {
        // nothing to tell yet
    } else if (!lenses_.found()) {
        caption = noDatabase;
    } else if (list_.hasCurrent()) {
        description = list_.asString(lenscatalogue::fieldName(lenscatalogue::Lens));
        // The catalogue tells of every change alike: look up only a description not seen last.
        if (description == lookedUp_) return;
        const std::optional<KnownLens> lens = lenses_.recognise(*description);
        caption = lens ? recognisedCaption(*lens) : notRecognised;
    }
    lookedUp_ = description;
    if (caption == caption_) return;
    caption_ = caption;
    emit captionChanged();
}
