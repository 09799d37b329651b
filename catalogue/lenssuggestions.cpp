/*
 * Keeps a short list of lens names in step with the text being typed and copies a chosen lens into
 * the catalogue's entries. typed() and clear() both hand their rows to show(), which replaces the
 * model's content in one reset. choose() empties the list first and then fills the entries.
 */
#include "catalogue/lenssuggestions.h"

#include <utility>

#include "catalogue/lenscatalogue.h"
#include "catalogue/lensdatasource.h"
#include "catalogue/lensfundatabase.h"

LensSuggestions::LensSuggestions(LensfunDatabase& lenses, LensDataSource& entries, QObject* parent)
    : QAbstractListModel(parent), lenses_(lenses), entries_(entries) {}

void LensSuggestions::typed(const QString& text) {
    lenses_.load();
    const KnownLensIndex& index = lenses_.lenses();
    QList<KnownLens> rows;
    for (int found : index.matching(text, maxRows, lenscatalogue::fieldWidth(lenscatalogue::Lens)))
        rows << index.lenses()[found];
    show(std::move(rows));
}

void LensSuggestions::clear() { show({}); }

void LensSuggestions::show(QList<KnownLens> rows) {
    // Unchanged rows cause no reset, so a view keeps its current row while typing doesn't alter
    // the matches.
    if (rows == rows_) return;
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void LensSuggestions::choose(int row) {
    if (row < 0 || row >= rows_.size()) return;
    // A copy, since clear() replaces rows_ and a reference into it would dangle.
    const KnownLens lens = rows_[row];
    clear();
    if (!entries_.entryOf(lenscatalogue::Lens).choose(lens.name)) return;
    // A 50-50 lens goes on to fill the focal length; a 70-200 zoom or a lens with 0 stops here.
    if (lens.minFocal <= 0 || lens.maxFocal != lens.minFocal) return;
    const auto fillEmpty = [this](lenscatalogue::Field field, double value) {
        EntryBinding& entry = entries_.entryOf(field);
        if (value > 0 && entry.text().isEmpty()) entry.choose(lensNumberText(value));
    };
    fillEmpty(lenscatalogue::Focal, lens.minFocal);
    fillEmpty(lenscatalogue::MaxAperture, lens.widestAperture);
}

const KnownLens& LensSuggestions::lens(int row) const { return rows_[row]; }

int LensSuggestions::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant LensSuggestions::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const KnownLens& lens = rows_[index.row()];
    switch (role) {
        case Qt::DisplayRole:
            return lens.maker.isEmpty() ? lens.name
                                        : lens.maker + QStringLiteral(" \u2014 ") + lens.name;
        case NameRole:
            return lens.name;
        default:
            return {};
    }
}
