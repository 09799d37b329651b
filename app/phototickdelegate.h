#pragma once

#include <QStyledItemDelegate>

// The photo list's lines: a click on a tick box or Space toggles that photo as usual; with Shift
// held the same click or key ticks a range (PhotoList::setTickingRange), as one change.
class PhotoTickDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
};
