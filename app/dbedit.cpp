#include "app/dbedit.h"

#include <QFocusEvent>
#include <QKeyEvent>

DBEdit::DBEdit(QWidget* parent) : QLineEdit(parent) {
    setMaxLength(255);
    connect(this, &QLineEdit::textEdited, this, &DBEdit::textTyped);
}

void DBEdit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            emit returnKeyPressed();
            event->accept();
            return;
        case Qt::Key_Escape:
            emit escapeKeyPressed();
            event->accept();
            return;
        default:
            QLineEdit::keyPressEvent(event);
    }
}

void DBEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // A popup or the window losing activation is not the user leaving the entry.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        emit focusLeft();
}
