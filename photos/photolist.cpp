#include "photos/photolist.h"

PhotoList::PhotoList(QObject* parent) : QAbstractListModel(parent) {}

QStringList PhotoList::names() const {
    QStringList result;
    result.reserve(qsizetype(items_.size()));
    for (const Item& item : items_) result.append(item.name);
    return result;
}

void PhotoList::clear() {
    beginResetModel();
    items_.clear();
    endResetModel();
    setSelected(-1);
}

void PhotoList::add(const QString& name) {
    const int row = count();
    beginInsertRows(QModelIndex(), row, row);
    items_.push_back({name, false});
    endInsertRows();
}

void PhotoList::setChecked(int row, bool checked) {
    Item& item = items_.at(std::size_t(row));
    if (item.checked == checked) return;
    item.checked = checked;
    const QModelIndex at = index(row);
    emit dataChanged(at, at, {Qt::CheckStateRole});
}

void PhotoList::uncheckAll() {
    for (int row = 0; row < count(); ++row) setChecked(row, false);
}

void PhotoList::setSelected(int row) {
    if (row < 0 || row >= count()) row = -1;
    if (row == selected_) return;
    selected_ = row;
    emit selectedChanged(row);
}

int PhotoList::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant PhotoList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) return {};
    const Item& item = items_[std::size_t(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return item.name;
        case Qt::CheckStateRole:
            return int(item.checked ? Qt::Checked : Qt::Unchecked);
        default:
            return {};
    }
}

bool PhotoList::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !index.isValid() || index.row() >= count()) return false;
    const bool checked = value.toInt() == Qt::Checked;
    setChecked(index.row(), checked);
    // Every tick change the user makes recounts, even one that leaves the state as it was.
    emit tickedByUser(index.row());
    return true;
}

Qt::ItemFlags PhotoList::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}
