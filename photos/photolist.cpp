/*
 * Serves photo names with their ticks as a list model, together with the selection model its view
 * shares. setData() and the whole-list commands end in tickedByUser, while setChecked() on its own
 * emits only dataChanged. Selection changes, from setSelected() or from the view, pass through
 * takeSelection(), which updates selected_ and emits selectedChanged. lastTicked_ links one user
 * tick to the next, as the fixed end of a range.
 */
#include "photos/photolist.h"

#include <algorithm>

PhotoList::PhotoList(QObject* parent) : QAbstractListModel(parent) {
    connect(&selection_, &QItemSelectionModel::selectionChanged, this, &PhotoList::takeSelection);
}

QStringList PhotoList::names() const {
    QStringList result;
    result.reserve(qsizetype(items_.size()));
    for (const Item& item : items_) result.append(item.name);
    return result;
}

void PhotoList::clear() {
    beginResetModel();
    items_.clear();
    // An old row number would point at an unrelated photo once the list is filled again.
    lastTicked_ = -1;
    endResetModel();
    takeSelection();  // a reset drops the selection without a word
}

void PhotoList::add(const QString& name) {
    // The count before the insertion is the new row's number, and views must be told of it before
    // items_ grows.
    const int row = count();
    beginInsertRows(QModelIndex(), row, row);
    items_.push_back({name, false});
    endInsertRows();
}

void PhotoList::setChecked(int row, bool checked) {
    // A row out of range throws std::out_of_range here.
    Item& item = items_.at(std::size_t(row));
    if (item.checked == checked) return;
    item.checked = checked;
    const QModelIndex at = index(row);
    emit dataChanged(at, at, {Qt::CheckStateRole});
}

void PhotoList::uncheckAll() {
    for (int row = 0; row < count(); ++row) setChecked(row, false);
}

// One change signal for the whole range, so that a view repaints once whatever its length.
void PhotoList::setRangeChecked(int first, int last, bool checked) {
    // On an empty list tickAll() passes 0 and -1, which ends here before any index is made.
    if (first > last) return;
    for (int row = first; row <= last; ++row) items_.at(std::size_t(row)).checked = checked;
    emit dataChanged(index(first), index(last), {Qt::CheckStateRole});
}

void PhotoList::tickAll(bool checked) {
    setRangeChecked(0, count() - 1, checked);
    lastTicked_ = -1;
    emit tickedByUser(-1);
}

void PhotoList::invertTicks() {
    for (Item& item : items_) item.checked = !item.checked;
    if (count() > 0) emit dataChanged(index(0), index(count() - 1), {Qt::CheckStateRole});
    lastTicked_ = -1;
    emit tickedByUser(-1);
}

void PhotoList::setSelected(int row) {
    // Folding bad rows into -1 lets the next test end the call when nothing is selected anyway.
    if (row < 0 || row >= count()) row = -1;
    if (row == selected_) return;
    // selected_ is not set here: the selection model's own signal brings the change to
    // takeSelection().
    if (row < 0)
        selection_.clearSelection();
    else
        selection_.select(index(row), QItemSelectionModel::ClearAndSelect);
}

void PhotoList::takeSelection() {
    const QModelIndexList rows = selection_.selectedIndexes();
    const int row = rows.isEmpty() ? -1 : rows.front().row();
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
    const int row = index.row();
    // With row 7 ticked last and row 3 changed now, rows 3 to 7 take row 3's new state; with no
    // last row, only row 3 changes.
    if (tickingRange_ && lastTicked_ >= 0)
        setRangeChecked(std::min(lastTicked_, row), std::max(lastTicked_, row), checked);
    else
        setChecked(row, checked);
    // The row just changed becomes the start of the next range.
    lastTicked_ = row;
    // Every tick change the user makes recounts, even one that leaves the state as it was.
    emit tickedByUser(row);
    return true;
}

Qt::ItemFlags PhotoList::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}
