#include "app/dblookupcombobox.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

DBLookupComboBox::DBLookupComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    // Typing into the selector only searches its list; it never adds an entry.
    setInsertPolicy(QComboBox::NoInsert);
    // view() builds the popup, whose own filters on the list take its clicks and keys; filters
    // installed later run first, so these see each event before the popup acts on it.
    view()->installEventFilter(this);
    view()->viewport()->installEventFilter(this);
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (inListEvent_)
            emit chosen(index);
        else
            emit notChosen();
    });
}

// An activation is a choice exactly when it happens while the open list handles a click or a
// key. The event is handed on from here with that known, and taken so it is not handled twice.
bool DBLookupComboBox::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (inListEvent_ || (type != QEvent::MouseButtonRelease && type != QEvent::KeyPress))
        return QComboBox::eventFilter(watched, event);
    inListEvent_ = true;
    QCoreApplication::sendEvent(watched, event);
    inListEvent_ = false;
    return true;
}

void DBLookupComboBox::keyPressEvent(QKeyEvent* event) {
    const bool step = (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) &&
                      !(event->modifiers() & Qt::AltModifier);
    inListEvent_ = step;
    QComboBox::keyPressEvent(event);
    inListEvent_ = false;
}
