#include "app/phototickdelegate.h"

#include <QInputEvent>

#include "photos/photolist.h"

bool PhotoTickDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
    auto* photos = qobject_cast<PhotoList*>(model);
    const bool shift = event->isInputEvent() &&
                       static_cast<QInputEvent*>(event)->modifiers().testFlag(Qt::ShiftModifier);
    if (!photos || !shift) return QStyledItemDelegate::editorEvent(event, model, option, index);
    // The base class decides whether the event hits the tick box and what the new state is.
    photos->setTickingRange(true);
    const bool handled = QStyledItemDelegate::editorEvent(event, model, option, index);
    photos->setTickingRange(false);
    return handled;
}
