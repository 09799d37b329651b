/*
 * Fills a two-column table with fixed labels and the current record's values from a CsvDataset.
 * When the dataset signals a change, relink() matches each row's column name against the dataset's
 * fields, stores the column numbers in links_ and announces the value column as changed. data()
 * then reads values through those stored numbers. The model holds only a reference, so the dataset
 * must outlive it.
 */
#include "photos/exifgridmodel.h"

#include "formats/csvdataset.h"

const std::array<ExifGridModel::Row, ExifGridModel::rowTotal>& ExifGridModel::rows() {
    static const std::array<Row, rowTotal> table{{
        {"Produttore", "Make"},
        {"Fotocamera", "Model"},
        {"Data e Ora", "CreateDate"},
        {"Lunghezza Focale", "FocalLength"},
        {"Apertura", "FNumber"},
        {"ISO", "ISO"},
        {"Obiettivo", "LensModel"},
        {"Focus Mode", "FocusMode"},
        {"Steady Shot", "Anti-Blur"},
        {"Tempo Esposizione", "ExposureTime"},
        {"Autore", "artist"},
    }};
    return table;
}

QString asciiUpper(const QString& text) {
    QString upper = text;
    // 'm' (109) drops by 32 to 'M' (77), while a letter such as 'é' stays as it is.
    for (QChar& c : upper)
        if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - (u'a' - u'A'));
    return upper;
}

ExifGridModel::ExifGridModel(const CsvDataset& exif, QObject* parent)
    : QAbstractTableModel(parent), exif_(exif) {
    links_.fill(-1);
    connect(&exif_, &CsvDataset::changed, this, &ExifGridModel::relink);
    // The dataset may already be open, with no change signal to come, so the first linking is done
    // here.
    relink();
}

QString ExifGridModel::title(int row) const { return QString::fromUtf8(rows()[size_t(row)].title); }

QString ExifGridModel::value(int row) const {
    const int column = links_[size_t(row)];
    // The column test comes first and keeps an unlinked row's -1 from reaching the dataset.
    if (column < 0 || !exif_.active() || !exif_.hasCurrent()) return {};
    return exif_.value(column).value_or(QString());
}

void ExifGridModel::relink() {
    // Starting from -1 keeps a row whose column is gone from holding its old number.
    links_.fill(-1);
    if (exif_.active()) {
        const auto& fields = exif_.fields();
        for (size_t row = 0; row < rows().size(); ++row) {
            const QString wanted = asciiUpper(QString::fromUtf8(rows()[row].columnName));
            for (size_t column = 0; column < fields.size(); ++column) {
                if (asciiUpper(fields[column].name) == wanted) {
                    links_[row] = int(column);
                    // Of several fields with the same name, the first one wins.
                    break;
                }
            }
        }
    }
    // Sent even when no row links, so that views drop the old values.
    emit dataChanged(index(0, ValueColumn), index(rowTotal - 1, ValueColumn));
}

int ExifGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rowTotal;
}

int ExifGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant ExifGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    return index.column() == LabelColumn ? title(index.row()) : value(index.row());
}

QVariant ExifGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (section == LabelColumn) return QStringLiteral("Exif");
    if (section == ValueColumn) return QStringLiteral("Value");
    return {};
}

Qt::ItemFlags ExifGridModel::flags(const QModelIndex& index) const {
    // The readout is read-only in both columns.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
