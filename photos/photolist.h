#pragma once

#include <vector>

#include <QAbstractListModel>
#include <QItemSelectionModel>
#include <QString>
#include <QStringList>

// The photo list `clb1`: bare file names in the order added, each with a tick, and at most one
// selected line, held by the list's own selection model that its view shows and changes. A view
// shows it with tick boxes; a change of ticks the user makes (through the
// view's setData, or one of the whole-list commands) is announced once by tickedByUser, a tick the
// program changes (setChecked) is not.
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

    // The user's commands on many ticks, each one change announced once. They leave no photo as
    // the one ticked last, so a range ticked next starts afresh.
    void tickAll(bool checked);  // "Seleziona tutte" / "Deseleziona tutte"
    void invertTicks();          // "Inverti selezione"

    // The photo whose tick the user changed last, -1 when none since the list was filled.
    int lastTicked() const { return lastTicked_; }
    // While set, a tick the user changes through setData ranges: every photo from the one ticked
    // last up to this one takes this one's new state (Shift+click, Shift+Space).
    void setTickingRange(bool on) { tickingRange_ = on; }

    // The selected line, -1 when none.
    int selected() const { return selected_; }
    void setSelected(int row);  // -1, or a row out of range, selects nothing
    // The selection the view shows: the view is given this one rather than keeping its own.
    QItemSelectionModel& selectionModel() { return selection_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  signals:
    // row: the photo the user acted on; -1 for a command on the whole list.
    void tickedByUser(int row);
    void selectedChanged(int row);  // by the program or through the view

  private:
    struct Item {
        QString name;
        bool checked = false;
    };
    void setRangeChecked(int first, int last, bool checked);
    void takeSelection();

    std::vector<Item> items_;
    QItemSelectionModel selection_{this};
    int selected_ = -1;
    int lastTicked_ = -1;
    bool tickingRange_ = false;
};
