#include "app/dbedit.h"

#include <algorithm>

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QCompleter>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QScrollBar>

DBEdit::DBEdit(QWidget* parent) : QLineEdit(parent) {
    setMaxLength(255);
    connect(this, &QLineEdit::textEdited, this, &DBEdit::textTyped);
}

void DBEdit::setSuggestions(QAbstractItemModel* model, int visibleRows) {
    // Not QLineEdit's own completer: that one writes each row browsed into the entry, behind the
    // binding's back.
    suggestions_ = new QCompleter(model, this);
    suggestions_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    suggestions_->setMaxVisibleItems(visibleRows);
    suggestions_->setWidget(this);
    connect(suggestions_, qOverload<const QModelIndex&>(&QCompleter::activated), this,
            [this](const QModelIndex& index) { emit suggestionChosen(index.row()); });
    connect(model, &QAbstractItemModel::modelReset, this, &DBEdit::showSuggestions);
}

bool DBEdit::suggestionsShown() const { return suggestions_ && suggestions_->popup()->isVisible(); }

void DBEdit::showSuggestions() {
    if (!hasFocus()) return;
    // Wide enough for the longest row, never narrower than the entry.
    QAbstractItemView* popup = suggestions_->popup();
    const int wanted = popup->sizeHintForColumn(0) +
                       popup->verticalScrollBar()->sizeHint().width() + 2 * popup->frameWidth();
    suggestions_->complete(QRect(0, 0, std::max(width(), wanted), height()));
    // No row is taken until the user moves to one: Return alone keeps the text typed.
    popup->setCurrentIndex(QModelIndex());
}

void DBEdit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // With a suggestion highlighted, the key chooses it (the popup acts on a key the
            // entry leaves unaccepted); otherwise it puts the typed text into the record.
            if (suggestionsShown() && suggestions_->popup()->currentIndex().isValid()) {
                event->ignore();
                return;
            }
            if (suggestionsShown()) suggestions_->popup()->hide();
            emit returnKeyPressed();
            event->accept();
            return;
        case Qt::Key_Escape:
            // The popup hands the entry its keys first: an open offer is all the key closes.
            if (suggestionsShown())
                suggestions_->popup()->hide();
            else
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
