#pragma once

#include <vector>

#include <QAbstractListModel>
#include <QString>
#include <QStringList>

// The photo list `clb1`: bare file names in the order added, each with a tick, and at most one
// selected line. A view shows it with tick boxes; a tick the user changes through the view
// (setData) is announced by tickedByUser, a tick the program changes (setChecked) is not.
class PhotoList : public QAbstractListModel {
    Q_OBJECT
  public:
    explicit PhotoList(QObject* parent = nullptr);

    int count() const { return int(items_.size()); }
    const QString& name(int row) const { return items_.at(std::size_t(row)).name; }
    bool isChecked(int row) const { return items_.at(std::size_t(row)).checked; }
    QStringList names() const;

    void clear();                   // also drops the selection
    void add(const QString& name);  // appended at the end, unticked
    void setChecked(int row, bool checked);
    void uncheckAll();

    // The selected line, -1 when none.
    int selected() const { return selected_; }
    void setSelected(int row);  // -1, or a row out of range, selects nothing

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  signals:
    void tickedByUser(int row);
    void selectedChanged(int row);

  private:
    struct Item {
        QString name;
        bool checked = false;
    };
    std::vector<Item> items_;
    int selected_ = -1;
};
